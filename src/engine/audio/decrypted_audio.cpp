#include "engine/audio/decrypted_audio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/atomic_file.h"
#include "core/clock_file.h"
#include "core/file_names.h"
#include "core/folders.h"
#include "core/utf8.h"
#include "engine/audio/app_folders.h"
#include "engine/audio/stored_names.h"
#include "vault/encrypted_blob.h"

namespace tavrino {
namespace fs = std::filesystem;

namespace {

constexpr const char* kAudioFolderMissingText = "Lokaler Audioordner wurde nicht gefunden.";
constexpr const char* kAudioMissingText = "Audiodatei wurde nicht gefunden.";
constexpr const char* kNotStoredAudioText =
    "Die Audiodatei gehört nicht zum verschlüsselten App-Speicher.";

Result<std::string> canonical_path(const std::string& path) {
  // With a NUL inside, the system would resolve a shorter name than the one given.
  if (path.find('\0') != std::string::npos) return fail(std::strerror(ENOENT));
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return fail(std::strerror(errno));
  return std::string(resolved);
}

// Whole-component containment: "/x/audio2/a.vault" is not inside "/x/audio".
bool lies_inside(const std::string& file, const std::string& folder) {
  if (folder == "/") return file.size() > 1 && file.front() == '/';
  return file.size() > folder.size() + 1 && file.compare(0, folder.size(), folder) == 0 &&
         file[folder.size()] == '/';
}

// The last extension as a file name has one: none for ".vault" (a name that only starts
// with a dot) or a name without a dot.
std::string_view last_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string_view stem_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace

DecryptedAudio::DecryptedAudio(DecryptedAudio&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

DecryptedAudio& DecryptedAudio::operator=(DecryptedAudio&& other) noexcept {
  if (this != &other) {
    remove_file();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

DecryptedAudio::~DecryptedAudio() { remove_file(); }

void DecryptedAudio::remove_file() noexcept {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

Result<DecryptedAudio> materialize_audio(const AppHandle& app, VaultState& vault,
                                         std::string_view stored_path) {
  auto audio_folder = app_directory(app, "audio");
  if (!audio_folder) return audio_folder.failure();
  auto folder = canonical_path(audio_folder->string());
  if (!folder) return fail(kAudioFolderMissingText);
  auto file = canonical_path(std::string(stored_path));
  if (!file) return fail(kAudioMissingText);
  const std::string name = fs::path(*file).filename().string();
  if (!lies_inside(*file, *folder) || last_extension(name) != "vault")
    return fail(kNotStoredAudioText);

  auto blob = read_file_bytes(*file);
  if (!blob) return fail("Verschlüsselte Audiodatei konnte nicht gelesen werden: " + blob.error());
  // After decryption this buffer holds session audio in the clear.
  struct Wiper {
    std::vector<std::uint8_t>& bytes;
    ~Wiper() { wipe_memory(bytes.data(), bytes.size()); }
  } wiper{*blob};
  {
    auto key = data_key(vault);
    if (!key) return key.failure();
    if (auto opened = decrypt_in_place(key->span(), *blob); !opened) return opened.failure();
  }
  std::span<const std::uint8_t> plaintext(blob->data() + kBlobNonceBytes,
                                          blob->size() - kBlobOverheadBytes);

  auto runtime = app_directory(app, "audio-runtime");
  if (!runtime) return runtime.failure();
  if (auto made = create_folder(*runtime, 0700); !made) {
    return fail("Temporärer Audioordner konnte nicht erstellt werden: " + made.error());
  }
  // An existing folder may have been made wider by someone else; decrypted audio goes only
  // into a folder of the owner's.
  if (::chmod(runtime->c_str(), 0700) != 0) return fail(std::strerror(errno));

  std::string stem(stem_of(name));
  if (!is_utf8(stem)) stem = "audio.bin";
  auto now = clock_milliseconds();
  if (!now) return now.failure();
  // Created exclusively with 0600: two jobs decrypting in the same millisecond get two files,
  // and the copy is never readable by others, not even for a moment.
  // A recording stored under a long client name leaves less room than its own name had: the
  // stem's end goes, its suffix stays.
  auto copy = create_clock_named_file(
      *runtime,
      [&](std::int64_t ms) {
        const std::string stamp = std::to_string(ms) + "-";
        return stamp + fitted_file_name(stem, kFileNameMaxBytes - stamp.size());
      },
      *now, 0600);
  if (!copy) return fail("Audiodatei konnte nicht temporär entschlüsselt werden: " + copy.error());
  DecryptedAudio handle(copy->path);
  if (auto written = write_all_fd(copy->fd.get(), plaintext); !written) {
    return fail("Audiodatei konnte nicht temporär entschlüsselt werden: " + written.error());
  }
  // The mask may have taken owner bits; the engine must be able to read its copy.
  if (::fchmod(copy->fd.get(), 0600) != 0) return fail(std::strerror(errno));
  return handle;
}

}  // namespace tavrino
