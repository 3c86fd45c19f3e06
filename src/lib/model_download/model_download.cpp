/*
 * Downloads a catalogued model's files from the hub into its model folder, resuming partial files
 * and checking each one against the listed size and SHA-256 digest. download_model_files checks
 * the request against the catalogue, claims the model and hands the approved file names to a
 * ModelDownload. Its run creates the HTTP client, loads and plans the listing, and fetches file by
 * file in listing order. fetch skips finished files, settles any partial left behind, then calls
 * attempt up to kAttempts times; attempt streams the body into the partial file and ends in
 * verify, and only a verified partial is renamed to its final name. completed_, total_ and
 * last_error_ are shared by these steps for progress events and the final error text, and run must
 * set client_ before any request.
 */
#include "lib/model_download/model_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include "core/atomic_file.h"
#include "core/folders.h"
#include "core/unique_fd.h"
#include "lib/model_download/download_control.h"
#include "lib/model_download/hub_client.h"
#include "lib/model_download/hub_metadata.h"
#include "lib/model_download/sha256_file.h"
#include "model_catalog/model_activity.h"
#include "model_catalog/model_catalog.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Counts transfers per file, not retries: three attempts allow at most two waits, one
// retry_wait_unit after the first and two after the second.
constexpr int kAttempts = 3;
constexpr auto kEventSpacing = 100ms;
// The first block of every transfer reports at once.
constexpr auto kEventBackdating = 200ms;
// These are the failure texts obey_requests returns for a pause or a stop request, plain codes
// rather than readable sentences.
constexpr const char* kPausedText = "DOWNLOAD_PAUSED";
constexpr const char* kCancelledText = "DOWNLOAD_CANCELLED";

// Clamps at the largest value instead of wrapping, e.g. max-1 plus 5 gives max, so size caps
// compared against the sum still trip.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Length of a file, or 0 when its metadata cannot be read (absent file).
std::uint64_t length_or_zero(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// fs::status follows symbolic links. Any error, such as a missing file, yields a status that is
// not a regular file, so the result is false.
bool is_regular_file_followed(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

Result<void> remove_file(const fs::path& path) {
  // A file that is already gone counts as removed, so callers may remove a partial that may not
  // exist.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(std::strerror(errno));
  return {};
}

Result<void> rename_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(std::strerror(errno));
  // The file is whole under its final name; an unflushed folder costs at worst the download
  // again after a crash, which is no reason to fail a finished one.
  static_cast<void>(sync_folder(to.parent_path()));
  return {};
}

// Refuses empty text and any character outside ASCII letters, digits, '-' and '_'.
bool valid_model_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

bool visible_ascii(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Allows only tab and the printable range 32 to 126.
    if (!(byte == '\t' || (byte >= 32 && byte <= 126))) return false;
  }
  return true;
}

// Compares letters case-insensitively, so an upper-case digest from either side still matches its
// lower-case form.
bool same_digest(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// How one transfer attempt ended when it did not end the whole call.
enum class Retry { kNone, kWithWait, kAtOnce };

struct AttemptResult {
  bool verified = false;
  Retry retry = Retry::kNone;
};

// One instance serves one download call. app_ and settings_ are references and must outlive it;
// client_ stays empty until run creates it.
class ModelDownload {
 public:
  ModelDownload(AppHandle& app, const DownloadSettings& settings, std::string model_id,
                std::string repo, Clock::time_point deadline)
      : app_(app),
        settings_(settings),
        model_id_(std::move(model_id)),
        repo_(std::move(repo)),
        deadline_(deadline) {}

  Result<void> run(const std::vector<std::string>& requested);

 private:
  Result<void> publish(std::string phase, std::string file, std::uint64_t downloaded,
                       std::optional<std::uint64_t> total) {
    return publish_download_progress(
        app_, {model_id_, std::move(phase), std::move(file), downloaded, total});
  }
  Result<HuggingFaceModel> load_listing();
  Result<std::vector<PlannedFile>> plan(const HuggingFaceModel& listing,
                                        const std::vector<std::string>& requested);
  Result<void> fetch(const PlannedFile& file, const fs::path& folder);
  Result<bool> accept_existing_partial(const PlannedFile& file, const fs::path& partial,
                                       const fs::path& final_path);
  Result<AttemptResult> attempt(const PlannedFile& file, const fs::path& partial, int number);
  Result<AttemptResult> verify(const PlannedFile& file, const fs::path& partial, int number);
  // The checks made for every item of a body stream and at its end.
  Result<void> obey_requests(const fs::path& partial, bool check_deadline);

  AppHandle& app_;
  const DownloadSettings& settings_;
  std::string model_id_;
  std::string repo_;
  Clock::time_point deadline_;
  std::optional<HubClient> client_;
  // Bytes of the files already finished in this call. Added to the current file's written bytes,
  // it drives progress events and the whole-model cap.
  std::uint64_t completed_ = 0;
  // Sum of all planned sizes, or empty when any size is unknown or the sum would overflow.
  std::optional<std::uint64_t> total_;
  // Cause of the latest failed attempt of the current file; it is cleared for each file and used
  // in fetch's final message.
  std::string last_error_;
};

Result<HuggingFaceModel> ModelDownload::load_listing() {
  std::string body;
  std::optional<ResponseHead> head;
  bool too_large = false;
  auto outcome = client_->get(
      hub_model_url(settings_.hub, repo_), std::nullopt,
      [&](const ResponseHead& answer) {
        head = answer;
        return answer.status < 400 || answer.status > 599;
      },
      [&](std::span<const std::uint8_t> block) {
        // Stops before appending once the body would exceed kMaxMetadataBytes; the block that
        // crosses the limit is not kept.
        if (body.size() + block.size() > kMaxMetadataBytes) {
          too_large = true;
          return false;
        }
        body.append(reinterpret_cast<const char*>(block.data()), block.size());
        return true;
      });
  if (outcome.end == StreamEnd::kNotSent)
    return fail("Modellinformationen konnten nicht geladen werden: " + outcome.error);
  // This is checked before the generic case below, because a refused status also ends the stream
  // as kStopped.
  if (head && head->status >= 400 && head->status <= 599) {
    return fail("Modellinformationen wurden abgelehnt: " + head->status_text);
  }
  constexpr const char* kInvalid = "Modellinformationen sind ungültig: ";
  if (too_large)
    return fail(kInvalid + std::string("Antwort größer als ") + std::to_string(kMaxMetadataBytes) +
                " Bytes");
  // What reaches this line is a broken stream; every stop comes from one of the two cases above.
  if (outcome.end != StreamEnd::kComplete) return fail(kInvalid + outcome.error);
  auto listing = parse_hugging_face_model(body);
  if (!listing) return fail(kInvalid + listing.error());
  return listing;
}

Result<std::vector<PlannedFile>> ModelDownload::plan(const HuggingFaceModel& listing,
                                                     const std::vector<std::string>& requested) {
  std::vector<PlannedFile> planned;
  for (const auto& sibling : listing.siblings) {
    const auto& name = sibling.rfilename;
    // Names starting with a dot, README.md and LICENSE are never planned, even when requested, so
    // a request for one of them fails below.
    if (name.starts_with(".") || name == "README.md" || name == "LICENSE") continue;
    planned.push_back(hugging_face_file_metadata(sibling));
  }
  auto listed = [&planned](const std::string& name) {
    for (const auto& file : planned) {
      if (file.name == name) return true;
    }
    return false;
  };
  for (const auto& name : requested) {
    if (!listed(name))
      return fail("Eine benötigte Modell-Datei wurde im Repository nicht gefunden.");
  }
  // Keeps only the requested files, in listing order rather than in the order of requested.
  std::erase_if(planned, [&requested](const PlannedFile& file) {
    return std::find(requested.begin(), requested.end(), file.name) == requested.end();
  });
  if (planned.size() > kMaxPlannedFiles)
    return fail("Das Modell-Repository enthält zu viele Dateien.");
  total_ = 0;
  for (const auto& file : planned) {
    // Example: sizes 10 and 20 give a total_ of 30. One file without a size, or a sum past the u64
    // maximum, leaves total_ empty, and progress events then carry no total.
    if (!file.size || *file.size > std::numeric_limits<std::uint64_t>::max() - *total_) {
      total_.reset();
      break;
    }
    *total_ += *file.size;
  }
  // An unknown total skips this check; the per-file and running caps in attempt still apply.
  if (total_ && *total_ > kMaxModelBytes)
    return fail("Der Modell-Download überschreitet die zulässige Gesamtgröße.");
  completed_ = 0;
  return planned;
}

Result<void> ModelDownload::run(const std::vector<std::string>& requested) {
  auto client = HubClient::create(settings_);
  if (!client) return fail("HTTP-Client konnte nicht erstellt werden: " + client.error());
  client_.emplace(std::move(client.value()));
  // Published before any request, so a phase is already shown while the listing is fetched.
  if (auto sent =
          publish("resolving", "Verbindung zu Hugging Face wird hergestellt", 0, std::nullopt);
      !sent)
    return sent;
  // The listing is loaded before the folder is made, so a refused or unreachable repository leaves
  // no folder behind.
  auto listing = load_listing();
  if (!listing) return listing.failure();
  auto folder = model_catalog::model_folder(app_, model_id_);
  if (!folder) return folder.failure();
  if (auto made = create_folder(*folder, 0700); !made)
    return fail("Modellordner konnte nicht erstellt werden: " + made.error());
  auto planned = plan(*listing, requested);
  if (!planned) return planned.failure();
  // Files are fetched in order and the first failure ends the call; files finished before it stay
  // in place.
  for (const auto& file : *planned) {
    if (auto fetched = fetch(file, *folder); !fetched) return fetched;
  }
  return publish("complete", "", 0, std::nullopt);
}

// A partial file left by an earlier call: too long goes, complete and correct is finalised
// without a request, anything else is resumed. Answers true when the file is now in place.
Result<bool> ModelDownload::accept_existing_partial(const PlannedFile& file,
                                                    const fs::path& partial,
                                                    const fs::path& final_path) {
  if (!is_regular_file_followed(partial)) return false;
  std::uint64_t length = length_or_zero(partial);
  // Example: a listed size of 100 and a partial of 150 bytes; the partial is removed and the file
  // starts from zero.
  if (file.size && *file.size < length) {
    if (auto removed = remove_file(partial); !removed) {
      return fail("Ungültiger Teildownload von " + file.name +
                  " konnte nicht entfernt werden: " + removed.error());
    }
    return false;
  }
  // A shorter partial, or one whose size or digest cannot be checked, is kept; attempt resumes it
  // from its length.
  if (!file.size || *file.size != length || !file.sha256) return false;
  auto digest = sha256_file_blocking(partial);
  if (!digest) return digest.failure();
  if (same_digest(*digest, *file.sha256)) {
    if (auto renamed = rename_file(partial, final_path); !renamed) {
      return fail("Bereits geladene Datei " + file.name +
                  " konnte nicht finalisiert werden: " + renamed.error());
    }
    completed_ = saturating_add(completed_, length);
    return true;
  }
  // Same length but a wrong digest means the bytes themselves are wrong, so the partial is
  // removed.
  if (auto removed = remove_file(partial); !removed) {
    return fail("Beschädigter Teildownload von " + file.name +
                " konnte nicht entfernt werden: " + removed.error());
  }
  return false;
}

Result<void> ModelDownload::fetch(const PlannedFile& file, const fs::path& folder) {
  auto relative = safe_relative_path(file.name);
  if (!relative) return relative.failure();
  fs::path final_path = folder / *relative;
  std::error_code ec;
  // Any existing entry counts, whatever its type, and status follows links.
  if (fs::exists(fs::status(final_path, ec))) {
    // A finished file is trusted as it stands; only its length counts towards the progress.
    auto length = fs::file_size(final_path, ec);
    // When the length cannot be read, the listed size, or 0, is counted instead.
    completed_ = saturating_add(completed_, ec ? file.size.value_or(0) : length);
    return {};
  }
  // Names such as "sub/model.gguf" need their own subfolder below the model folder.
  if (auto made = create_folder(final_path.parent_path(), 0700); !made) {
    return fail("Modellunterordner konnte nicht erstellt werden: " + made.error());
  }
  fs::path partial = partial_file_path(final_path);
  auto in_place = accept_existing_partial(file, partial, final_path);
  if (!in_place) return in_place.failure();
  if (*in_place) return {};

  last_error_.clear();
  bool verified = false;
  // A failed Result ends the call at once; pause, cancel, deadline, write and size-cap failures
  // take this path rather than a retry.
  for (int number = 1; number <= kAttempts && !verified; ++number) {
    auto result = attempt(file, partial, number);
    if (!result) return result.failure();
    verified = result->verified;
    // kAtOnce retries without sleeping, and no sleep follows the last attempt.
    if (!verified && number < kAttempts && result->retry == Retry::kWithWait) {
      std::this_thread::sleep_for(settings_.retry_wait_unit * number);
    }
  }
  if (!verified) {
    return fail("Download von " + file.name + " konnte nach " + std::to_string(kAttempts) +
                " Versuchen nicht abgeschlossen werden: " + last_error_);
  }
  // Counted before the rename, while the bytes still sit under the partial name.
  completed_ = saturating_add(completed_, length_or_zero(partial));
  if (auto renamed = rename_file(partial, final_path); !renamed) {
    return fail("Datei " + file.name + " konnte nicht finalisiert werden: " + renamed.error());
  }
  return {};
}

Result<void> ModelDownload::obey_requests(const fs::path& partial, bool check_deadline) {
  // Polled for every block, so a pause or stop takes effect within one block.
  switch (download_control(model_id_)) {
    case DownloadControl::kPaused:
      return fail(kPausedText);
    case DownloadControl::kCancelled:
      (void)remove_file(partial);
      return fail(kCancelledText);
    case DownloadControl::kRunning:
      break;
  }
  if (check_deadline && Clock::now() > deadline_)
    return fail("Der Modell-Download hat das Zeitlimit überschritten.");
  return {};
}

Result<AttemptResult> ModelDownload::attempt(const PlannedFile& file, const fs::path& partial,
                                             int number) {
  // Bytes already in the partial file. A nonzero value is sent as the range start, and the new
  // bytes are appended after them.
  const std::uint64_t offset = length_or_zero(partial);
  const std::string too_large =
      "Der Modell-Download überschreitet die zulässige Größe für " + file.name + ".";
  std::optional<Error> fatal;            // ends the whole call
  std::optional<AttemptResult> decided;  // ends this attempt before the body
  UniqueFd out;
  std::optional<std::uint64_t> file_length;
  // Counts the whole file, existing bytes included, not only this transfer.
  std::uint64_t written = offset;
  Clock::time_point last_event;

  auto on_head = [&](const ResponseHead& head) {
    // The server refused the range, so the partial is dropped and the next attempt starts from
    // zero without a wait.
    if (offset > 0 && head.status == 416) {
      if (auto removed = remove_file(partial); !removed) {
        fatal = fail("Ungültiger Resume-Stand von " + file.name +
                     " konnte nicht entfernt werden: " + removed.error());
        return false;
      }
      last_error_ = "Der Resume-Stand wurde vom Server abgelehnt.";
      decided = AttemptResult{false, Retry::kAtOnce};
      return false;
    }
    if (head.status >= 400 && head.status <= 599) {
      last_error_ = "HTTP-Statusfehler: " + head.status_text;
      decided = AttemptResult{false, Retry::kWithWait};
      return false;
    }
    // Example: an offset of 1000 needs status 206 and a Content-Range that begins "bytes 1000-".
    bool confirmed = head.status == 206 && head.content_range &&
                     visible_ascii(*head.content_range) &&
                     head.content_range->starts_with("bytes " + std::to_string(offset) + "-");
    // A resume the server does not confirm, such as a 200 carrying the full body, would be
    // appended after the old bytes. So the partial is dropped and the next attempt restarts it.
    if (offset > 0 && !confirmed) {
      if (auto removed = remove_file(partial); !removed) {
        fatal = fail("Unvollständiger Download von " + file.name +
                     " konnte nicht neu gestartet werden: " + removed.error());
        return false;
      }
      last_error_ = "Der Downloadserver hat den Resume-Offset nicht bestätigt.";
      decided = AttemptResult{false, Retry::kAtOnce};
      return false;
    }
    if (head.content_length) {
      // Example: an offset of 1000 and a Content-Length of 500 give an expected file length of
      // 1500.
      file_length = saturating_add(offset, *head.content_length);
      if (*file_length > kMaxFileBytes ||
          saturating_add(completed_, *file_length) > kMaxModelBytes) {
        fatal = fail(too_large);
        return false;
      }
    }
    // O_APPEND puts every block after the bytes already present. The file is opened only once the
    // head is accepted, so a refused answer creates nothing.
    out.reset(::open(partial.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!out.valid()) {
      fatal =
          fail("Datei " + file.name + " konnte nicht gespeichert werden: " + std::strerror(errno));
      return false;
    }
    last_event = Clock::now() - kEventBackdating;
    return true;
  };

  auto on_block = [&](std::span<const std::uint8_t> block) {
    if (auto obeyed = obey_requests(partial, true); !obeyed) {
      fatal = obeyed.failure();
      return false;
    }
    if (auto stored = write_all_fd(out.get(), block); !stored) {
      fatal = fail("Datei " + file.name + " konnte nicht geschrieben werden: " + stored.error());
      return false;
    }
    written = saturating_add(written, block.size());
    // After each write, the caps are checked against the whole file and against completed_ plus
    // it.
    if (written > kMaxFileBytes || saturating_add(completed_, written) > kMaxModelBytes) {
      fatal = fail(too_large);
      return false;
    }
    auto now = Clock::now();
    // The block that reaches the announced length always reports, so the final count is published
    // even within 100 ms of the previous event.
    if ((file_length && written >= *file_length) || now - last_event >= kEventSpacing) {
      if (auto sent =
              publish("downloading", file.name, saturating_add(completed_, written), total_);
          !sent) {
        fatal = sent.failure();
        return false;
      }
      last_event = now;
    }
    return true;
  };

  auto outcome = client_->get(hub_file_url(settings_.hub, repo_, file.name),
                              offset > 0 ? std::optional<std::uint64_t>(offset) : std::nullopt,
                              on_head, on_block);
  // Every false return from the callbacks sets fatal or decided first, so these two lines always
  // handle a kStopped outcome.
  if (fatal) return *fatal;
  if (decided) return *decided;
  // kNotSent means on_head never ran, so nothing was opened or written.
  if (outcome.end == StreamEnd::kNotSent) {
    last_error_ = "Verbindung fehlgeschlagen: " + outcome.error;
    return AttemptResult{false, Retry::kWithWait};
  }
  // The broken stream's error item is looked at like a block, then the stream's end.
  if (outcome.end == StreamEnd::kBroken) {
    if (auto obeyed = obey_requests(partial, true); !obeyed) return obeyed.failure();
  }
  if (auto obeyed = obey_requests(partial, false); !obeyed) return obeyed.failure();
  // The bytes must be on stable storage before the file can get its final name.
  if (::fdatasync(out.get()) != 0) {
    return fail("Datei " + file.name +
                " konnte nicht abgeschlossen werden: " + std::strerror(errno));
  }
  // Reaching here means on_head accepted the head and opened out. The descriptor is closed before
  // verify or the next attempt, both of which reopen the file by path.
  out.reset();
  if (outcome.end == StreamEnd::kBroken) {
    last_error_ = "Stream wurde unterbrochen: " + outcome.error;
    // No retry caption is shown on the last attempt, since no retry follows.
    if (number < kAttempts) {
      auto caption = "Verbindung unterbrochen - Fortsetzung " + std::to_string(number) + "/3";
      if (auto sent = publish("downloading", caption, saturating_add(completed_, written), total_);
          !sent)
        return sent.failure();
    }
    // The partial stays, so the next attempt resumes from its new length.
    return AttemptResult{false, Retry::kWithWait};
  }
  return verify(file, partial, number);
}

Result<AttemptResult> ModelDownload::verify(const PlannedFile& file, const fs::path& partial,
                                            int number) {
  std::uint64_t length = length_or_zero(partial);
  // A file without a listed size skips this check and goes straight to the digest.
  if (file.size && *file.size != length) {
    (void)remove_file(partial);
    last_error_ = "Die Größe von " + file.name + " stimmt nicht mit der Repository-Angabe überein.";
    return AttemptResult{false, Retry::kAtOnce};
  }
  // This fails the whole call and leaves the downloaded partial in place, where a later call's
  // accept_existing_partial finds it.
  if (!file.sha256)
    return fail("Für " + file.name + " fehlt eine verifizierbare SHA-256-Prüfsumme.");
  // Two events bracket the blocking hash: 0 of length before it and length of length after it.
  if (auto sent = publish("verifying", file.name, 0, length); !sent) return sent.failure();
  auto digest = sha256_file_blocking(partial);
  if (!digest) return digest.failure();
  if (auto sent = publish("verifying", file.name, length, length); !sent) return sent.failure();
  if (same_digest(*digest, *file.sha256)) return AttemptResult{true, Retry::kNone};
  (void)remove_file(partial);
  last_error_ = "Die SHA-256-Prüfsumme von " + file.name + " stimmt nicht überein.";
  if (number < kAttempts) {
    auto caption =
        "Prüfsumme fehlgeschlagen – sauberer Neuversuch " + std::to_string(number + 1) + "/3";
    if (auto sent = publish("downloading", caption, completed_, total_); !sent)
      return sent.failure();
  }
  return AttemptResult{false, Retry::kAtOnce};
}

}  // namespace

Result<void> download_model_files(AppHandle& app, const DownloadRequest& request,
                                  const DownloadSettings& settings) {
  // Taken first, so the deadline covers the listing and every file of the call.
  const auto deadline = Clock::now() + settings.deadline;
  const CatalogEntry* entry = ModelCatalog::find(request.model_id);
  if (!entry) return fail("Diese Modellkennung ist nicht freigegeben.");
  // Checked before the control value is reset, so a second call cannot clear a pause or stop
  // request meant for the download that runs.
  auto claim = ModelActivity::try_claim(request.model_id);
  if (!claim) return fail("Dieses Modell wird bereits heruntergeladen oder entfernt.");
  // Resetting the control to running clears a pause or stop left over from an earlier download of
  // this model.
  if (auto reset = set_download_control(request.model_id, DownloadControl::kRunning); !reset)
    return reset;
  // The repository and file names come from the request, but they must match the catalogue entry.
  if (request.repo != entry->repo) return fail("Dieses Modell-Repository ist nicht freigegeben.");
  if (!valid_model_id(request.model_id)) return fail("Ungültige Modellkennung.");
  auto requested = model_catalog::requested_files(*entry, request.file);
  if (!requested) return fail("Diese Modell-Datei ist nicht freigegeben.");
  for (const auto& name : *requested) {
    // Every name is checked here, before any network request is made.
    if (!safe_relative_path(name)) return fail("Diese Modell-Datei ist nicht freigegeben.");
  }
  ModelDownload download(app, settings, request.model_id, request.repo, deadline);
  return download.run(*requested);
}

}  // namespace tavrino
