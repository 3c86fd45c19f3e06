#include "workspace/workspace_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "core/atomic_file.h"
#include "core/folders.h"
#include "core/json_text.h"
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

Result<void> write_workspace_file(const fs::path& path, std::span<const std::uint8_t> blob) {
  fs::path part = path;
  part.replace_extension("vault.part");
  UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid())
    return fail("Arbeitsbereich konnte nicht angelegt werden: " +
                std::string(std::strerror(errno)));
  if (auto written = write_all_fd(fd.get(), blob); !written) {
    return fail("Arbeitsbereich konnte nicht geschrieben werden: " + written.error());
  }
  // On stable storage before the rename, so a crash leaves the old or the new document whole.
  if (::fsync(fd.get()) != 0) {
    return fail("Arbeitsbereich konnte nicht gespeichert werden: " +
                std::string(std::strerror(errno)));
  }
  if (::rename(part.c_str(), path.c_str()) != 0) {
    return fail("Arbeitsbereich konnte nicht finalisiert werden: " +
                std::string(std::strerror(errno)));
  }
  sync_folder(path.parent_path());
  return {};
}

// The page gets the document as compact JSON with sorted keys, which is the form save_workspace
// stores it in; such a text goes out as it is. Reading a large workspace into a tree only to
// write the same bytes again took most of the load's time.
CommandAnswer workspace_answer(std::string_view plain) {
  if (is_written_json_form(plain)) return std::string(plain);
  auto value = parse_json_capped(plain);
  if (!value) return fail("Verschlüsselter Arbeitsbereich ist beschädigt: " + value.error());
  return to_json_text(*value);
}

}  // namespace

CommandAnswer load_workspace(CommandContext& context, const CommandArgs&) {
  auto path = workspace_path(context.app);
  if (!path) return path.failure();
  auto key = data_key(context.vault);
  if (!key) return key.failure();
  auto blob = read_file_bytes(*path);
  if (!blob) {
    std::error_code ec;
    if (!fs::exists(*path, ec) && !ec) return json_null_text();
    return fail("Arbeitsbereich konnte nicht gelesen werden: " + blob.error());
  }
  if (auto opened = decrypt_in_place(key->span(), *blob); !opened) return opened.failure();
  const std::string_view plain(reinterpret_cast<const char*>(blob->data()) + kBlobNonceBytes,
                               blob->size() - kBlobOverheadBytes);
  auto answer = workspace_answer(plain);
  wipe_memory(blob->data(), blob->size());
  return answer;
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
  auto value = args.value("workspace");
  if (!value) return value.failure();
  std::string text = to_json_text(*value);
  auto blob =
      encrypt(key->span(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  wipe_string(text);
  if (!blob) return blob.failure();
  std::lock_guard serialised(g_save_mutex);
  if (auto written = write_workspace_file(*path, *blob); !written) return written.failure();
  return json_null_text();
}

}  // namespace tavrino::commands
