#include "workspace/workspace_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/atomic_file.h"
#include "core/folders.h"
#include "core/huge_pages.h"
#include "core/json_text.h"
#include "core/secret_bytes.h"
#include "core/unique_fd.h"
#include "vault/encrypted_blob.h"
#include "vault/vault_state.h"
#include "workspace/written_json_form.h"

namespace tavrino::commands {
namespace fs = std::filesystem;

namespace {

// Saves share one temporary name; two overlapping saves would write into each other's file.
std::mutex g_save_mutex;

Result<fs::path> workspace_path(const AppHandle& app) {
  auto folder = app.app_data_folder();
  if (!folder)
    return fail("Lokaler Arbeitsbereich konnte nicht bestimmt werden: " + folder.error());
  return *folder / "workspace.vault";
}

// Encrypts `text` straight into "workspace.vault.part" piece by piece, flushes it and renames it
// onto `path`: no whole-size buffer besides the text the page sent. `keep`, asked once the
// text is written, may still refuse it: the part file is then left to the next save and
// `*kept` is false.
Result<void> write_workspace_file(const fs::path& path, std::span<const std::uint8_t> key,
                                  std::string_view text, const std::function<bool()>& keep,
                                  bool* kept) {
  *kept = false;
  fs::path part = path;
  part.replace_extension("vault.part");
  // A part file that is a link would have its target truncated and rewritten: the link goes and
  // a file of our own takes its place.
  constexpr int kPartFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(::open(part.c_str(), kPartFlags, 0600));
  if (!fd.valid() && errno == ELOOP && ::unlink(part.c_str()) == 0)
    fd = UniqueFd(::open(part.c_str(), kPartFlags, 0600));
  if (!fd.valid())
    return fail("Arbeitsbereich konnte nicht angelegt werden: " +
                std::string(std::strerror(errno)));
  // A part file left by an interrupted save keeps whatever mode it had, and the rename hands
  // that mode on to the workspace.
  struct stat made {};
  if (::fstat(fd.get(), &made) != 0 ||
      ((made.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0)) {
    return fail("Arbeitsbereich konnte nicht angelegt werden: " +
                std::string(std::strerror(errno)));
  }
  auto encrypted = encrypt_to(
      key, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
      [&](std::span<const std::uint8_t> piece) -> Result<void> {
        if (auto written = write_all_fd(fd.get(), piece); !written) {
          return fail("Arbeitsbereich konnte nicht geschrieben werden: " + written.error());
        }
        return {};
      });
  if (!encrypted) return encrypted;
  if (!keep()) return {};
  *kept = true;
  // On stable storage before the rename, so a crash leaves the old or the new document whole.
  if (::fsync(fd.get()) != 0) {
    return fail("Arbeitsbereich konnte nicht gespeichert werden: " +
                std::string(std::strerror(errno)));
  }
  if (::rename(part.c_str(), path.c_str()) != 0) {
    return fail("Arbeitsbereich konnte nicht finalisiert werden: " +
                std::string(std::strerror(errno)));
  }
  // Until the folder is flushed the rename may not survive a crash: a save is only done once
  // it is. The file is whole under its name either way.
  if (auto flushed = sync_folder(path.parent_path()); !flushed) {
    return fail("Arbeitsbereich konnte nicht gespeichert werden: " + flushed.error());
  }
  return {};
}

// The stored blob read with its nonce apart, so that once decrypted in place the answer's
// string holds the plaintext from its first byte: the one whole-size buffer of a load.
struct StoredBlob {
  std::array<std::uint8_t, kBlobNonceBytes> nonce{};
  std::array<std::uint8_t, kBlobTagBytes> tag{};
  std::string body;
  std::optional<BlobOpening> opening;  // the body authenticated as it was read
};

enum class ReadOutcome { kRead, kMissing, kTooShort };

// Reads the blob of `path`, its ciphertext authenticated under `key` piece by piece as it is
// read, on a second thread while the next is read: once the last piece is in, only the
// decryption is left (blob.opening).
Result<ReadOutcome> read_stored_blob(const fs::path& path, std::span<const std::uint8_t> key,
                                     StoredBlob& blob) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return ReadOutcome::kMissing;
    return fail(std::string(std::strerror(errno)));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(std::string(std::strerror(errno)));
  const auto read_into = [&](std::uint8_t* out, std::size_t size) -> Result<std::size_t> {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::read(fd.get(), out + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(std::string(std::strerror(errno)));
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  };
  const auto size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
  if (size < kBlobOverheadBytes) return ReadOutcome::kTooShort;
  auto nonce = read_into(blob.nonce.data(), blob.nonce.size());
  if (!nonce) return nonce.failure();
  BlobOpening& authenticator = blob.opening.emplace(key, blob.nonce);
  blob.body.reserve(size - kBlobNonceBytes);
  advise_huge_pages(blob.body.data(), blob.body.capacity());
  touch_fresh_memory(blob.body.data(), blob.body.capacity());
  blob.body.resize(size - kBlobNonceBytes);
  auto* body = reinterpret_cast<std::uint8_t*>(blob.body.data());
  // The ciphertext as the file's size gives it; should the file change meanwhile, the tag
  // does not match and the load fails.
  const std::size_t ciphertext = size - kBlobOverheadBytes;
  constexpr std::size_t kPiece = std::size_t{8} << 20;
  std::future<void> authenticated;
  std::size_t read = 0;
  for (;;) {
    auto got = read_into(body + read, std::min(kPiece, blob.body.size() - read));
    if (authenticated.valid()) authenticated.get();
    if (!got) return got.failure();
    const std::size_t from = std::min(read, ciphertext);
    read += *got;
    const std::size_t to = std::min(read, ciphertext);
    if (to > from) {
      authenticated = std::async(std::launch::async, [&authenticator, body, from, to] {
        authenticator.authenticate({body + from, to - from});
      });
    }
    if (*got == 0 || read == blob.body.size()) break;
  }
  if (authenticated.valid()) authenticated.get();
  // A file that shrank while being read is damaged as far as this read goes.
  if (*nonce + read < kBlobOverheadBytes) return ReadOutcome::kTooShort;
  blob.body.resize(*nonce + read - kBlobNonceBytes);
  std::memcpy(blob.tag.data(), blob.body.data() + blob.body.size() - kBlobTagBytes, kBlobTagBytes);
  blob.body.resize(blob.body.size() - kBlobTagBytes);
  return ReadOutcome::kRead;
}

// The page gets the document as compact JSON with sorted keys, which is the form save_workspace
// stores it in; such a text goes out as it is, in the very string it was decrypted into.
// Reading a large workspace into a tree only to write the same bytes again took most of the
// load's time.
CommandAnswer workspace_answer(std::string plain) {
  if (is_written_json_form(plain)) return plain;
  auto value = parse_json_capped(plain);
  wipe_string(plain);
  if (!value) return fail("Verschlüsselter Arbeitsbereich ist beschädigt: " + value.error());
  return to_json_text(*value);
}

}  // namespace

CommandAnswer load_workspace(CommandContext& context, const CommandArgs&) {
  auto path = workspace_path(context.app);
  if (!path) return path.failure();
  auto key = data_key(context.vault);
  if (!key) return key.failure();
  StoredBlob blob;
  auto read = read_stored_blob(*path, key->span(), blob);
  if (!read) return fail("Arbeitsbereich konnte nicht gelesen werden: " + read.error());
  if (*read == ReadOutcome::kMissing) return json_null_text();
  if (*read == ReadOutcome::kTooShort) return fail(kBlobInvalidText);
  if (auto opened = blob.opening->open(
          {reinterpret_cast<std::uint8_t*>(blob.body.data()), blob.body.size()}, blob.tag);
      !opened) {
    return opened.failure();
  }
  return workspace_answer(std::move(blob.body));
}

CommandAnswer save_workspace(CommandContext& context, const CommandArgs& args) {
  auto path = workspace_path(context.app);
  if (!path) return path.failure();
  auto key = data_key(context.vault);
  if (!key) return key.failure();
  const fs::path folder = path->parent_path();
  if (folder.empty()) return fail("Ungültiger Arbeitsbereichsordner.");
  if (auto made = create_folder(folder, 0700); !made) {
    return fail("Lokaler Arbeitsbereichsordner konnte nicht erstellt werden: " + made.error());
  }
  std::lock_guard serialised(g_save_mutex);
  // The page sends the document in the stored form already: its text is encrypted and written
  // while a second thread checks that it is, and it is renamed into place only if so. Other
  // text goes through the reader and writer (which also describe its faults) and is written
  // anew.
  if (auto raw = args.raw_value("workspace"); raw) {
    auto in_form =
        std::async(std::launch::async, [text = *raw] { return is_written_json_form(text); });
    bool kept = false;
    auto stored = write_workspace_file(
        *path, key->span(), *raw, [&] { return in_form.get(); }, &kept);
    if (!stored) return stored.failure();
    if (kept) return json_null_text();
  }
  auto value = args.value("workspace");
  if (!value) return value.failure();
  std::string written = to_json_text(*value);
  bool kept = false;
  auto stored = write_workspace_file(
      *path, key->span(), written, [] { return true; }, &kept);
  wipe_string(written);
  if (!stored) return stored.failure();
  return json_null_text();
}

}  // namespace tavrino::commands
