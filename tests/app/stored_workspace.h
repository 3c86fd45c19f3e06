#pragma once
// The workspace file of a real run's data folder, written and read under the vault's data key
// as the back end does: for runs that start from a document of a given size or check the bytes
// a save left.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "core/atomic_file.h"
#include "support/session_document.h"
#include "vault/encrypted_blob.h"
#include "vault/key_derivation.h"
#include "vault/vault_file.h"

namespace tavrino::testing {

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The data key of the vault in `folder`, under the key derivation's cost of this process.
inline std::optional<SecretBytes> workspace_key(const std::filesystem::path& folder,
                                                const std::string& password) {
  auto vault = parse_vault_file(file_text(folder / "vault.json"));
  if (!vault) return std::nullopt;
  auto key = unwrap_key(password, vault->salt, vault->nonce, vault->wrapped_key);
  if (!key) return std::nullopt;
  return std::move(key).value();
}

// workspace.vault of `text`, written as the back end writes it.
inline bool store_workspace(const std::filesystem::path& folder, const std::string& password,
                            const std::string& text) {
  auto key = workspace_key(folder, password);
  if (!key) return false;
  auto file = TempFile::create_beside(folder / "workspace.vault", 0600);
  if (!file) return false;
  auto written =
      encrypt_to(key->span(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                 [&](std::span<const std::uint8_t> piece) { return file->write_all(piece); });
  return written && file->commit(folder / "workspace.vault", Replace::kAllowed);
}

// The stored document's text, or nothing when there is none or it does not decrypt.
inline std::optional<std::string> stored_workspace(const std::filesystem::path& folder,
                                                   const std::string& password) {
  auto key = workspace_key(folder, password);
  if (!key) return std::nullopt;
  const std::string blob = file_text(folder / "workspace.vault");
  auto plain =
      decrypt(key->span(), {reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()});
  if (!plain) return std::nullopt;
  return std::string(plain->begin(), plain->end());
}

// `own`, a document the page stored with no recordings, with `recordings` generated ones
// (session_document.h) in its list; nothing when it has no empty list of recordings.
inline std::optional<std::string> with_recordings(const std::string& own, int recordings) {
  const std::string empty_list = "\"recordings\":[]";
  const std::size_t list_at = own.find(empty_list);
  if (list_at == std::string::npos) return std::nullopt;
  const std::string generated = session_document(recordings);
  const std::size_t from = generated.find("\"recordings\":[") + empty_list.size() - 1;
  const std::size_t to = generated.find("],\"reportTemplates\"");
  std::string document = own;
  document.insert(list_at + empty_list.size() - 1, generated, from, to - from);
  return document;
}

}  // namespace tavrino::testing
