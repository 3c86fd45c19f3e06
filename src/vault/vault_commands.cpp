/*
 * Implements the vault commands: checking for, setting up, unlocking and locking the vault stored
 * as "vault.json" in the app's data folder. Setup draws a random data key and wraps it twice, once
 * under the password and once under a random recovery key. It writes both wrappings to the file
 * and leaves the key held in context.vault, so the vault is unlocked. Both unlock paths read and
 * parse the file, unwrap one of the two copies and store the key in that same state. lock_vault
 * empties that state again.
 */
#include "vault/vault_commands.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/atomic_file.h"
#include "core/folders.h"
#include "core/json_text.h"
#include "vault/encrypted_blob.h"
#include "vault/key_derivation.h"
#include "vault/vault_file.h"
#include "vault/vault_state.h"

namespace tavrino::commands {
namespace fs = std::filesystem;

namespace {

// Counted in Unicode scalars by count_scalars, not in bytes, and checked before anything touches
// the disk.
constexpr std::size_t kMinPasswordScalars = 12;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kWrapNonceBytes = 24;
constexpr std::size_t kRecoverySecretBytes = 32;
constexpr const char* kAlreadySetUpText = "Tresor ist bereits eingerichtet.";

// The folder lookup's failure is answered as it stands, without a lead-in.
Result<fs::path> vault_path(const AppHandle& app) {
  auto folder = app.app_data_folder();
  if (!folder) return folder.failure();
  return *folder / "vault.json";
}

// stat follows a symbolic link, so a link to a regular file counts as present. A missing name, a
// folder or a failed stat all give false.
bool names_regular_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Unicode scalar values of valid UTF-8 text: every byte that does not continue a sequence.
std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  // Example: "Passwörter12" is 13 bytes, but the second byte of "ö" (0xC3 0xB6) continues its
  // sequence, so the count is 12 and meets kMinPasswordScalars.
  for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}

std::vector<std::uint8_t> random_bytes(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  randombytes_buf(out.data(), out.size());
  return out;
}

// 64 lowercase hexadecimal characters, high half of each byte first.
SecretString hex_text(const SecretBytes& bytes) {
  // sodium_bin2hex needs room for its terminating NUL, so 32 bytes take a 65-character buffer. The
  // resize then drops the NUL and leaves 64 characters.
  std::string text(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
  text.resize(bytes.size() * 2);
  return SecretString(std::move(text));
}

// Derives a key-encryption key from the secret and the salt, then passes it with the nonce and the
// data key to crypt. A failure of derive is answered as it stands.
Result<std::vector<std::uint8_t>> wrap(std::string_view secret, std::span<const std::uint8_t> salt,
                                       std::span<const std::uint8_t> nonce,
                                       const SecretBytes& data_key) {
  auto kek = derive(secret, salt);
  if (!kek) return kek.failure();
  return crypt(kek->span(), nonce, data_key.span());
}

Result<void> unlock(CommandContext& context, const SecretString& secret, bool recovery) {
  auto path = vault_path(context.app);
  if (!path) return path.failure();
  auto bytes = read_file_bytes(*path);
  if (!bytes) return fail("Tresor konnte nicht gelesen werden: " + bytes.error());
  auto file = parse_vault_file({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
  if (!file) return file.failure();
  // The flag picks which of the file's two salt, nonce and wrapped-key sets the secret is tried
  // against. The other set is not consulted.
  auto key = recovery ? unwrap_key(secret.str(), file->recovery_salt, file->recovery_nonce,
                                   file->recovery_wrapped_key)
                      : unwrap_key(secret.str(), file->salt, file->nonce, file->wrapped_key);
  if (!key) return key.failure();
  // parse_vault_file does not check lengths, so a key that unwraps to anything other than
  // kDataKeyBytes (32) bytes is refused here rather than stored.
  if (key->size() != kDataKeyBytes) return fail(kVaultInvalidText);
  return store_data_key(context.vault, std::move(*key));
}

}  // namespace

CommandAnswer vault_status(CommandContext& context, const CommandArgs&) {
  auto path = vault_path(context.app);
  if (!path) return path.failure();
  // An absent file gives the JSON text false, not a failure.
  return std::string(names_regular_file(*path) ? "true" : "false");
}

CommandAnswer setup_vault(CommandContext& context, const CommandArgs& args) {
  auto password_arg = args.secret_string("password");
  if (!password_arg) return password_arg.failure();
  SecretString password(std::move(*password_arg));
  if (count_scalars(password.str()) < kMinPasswordScalars)
    return fail("Bitte mindestens 12 Zeichen verwenden.");
  auto path = vault_path(context.app);
  if (!path) return path.failure();
  // Checked before the folder is created or any key is drawn, so an existing vault is answered
  // without side effects. The write below still settles a race.
  if (names_regular_file(*path)) return fail(kAlreadySetUpText);
  if (auto made = create_folder(path->parent_path(), 0700); !made) {
    return fail("Lokaler App-Datenordner konnte nicht erstellt werden: " + made.error());
  }
  // sodium_init must succeed before randombytes_buf is used below.
  if (sodium_init() < 0) return fail(kEncryptFailedText);

  VaultFile file;
  file.salt = random_bytes(kSaltBytes);
  file.nonce = random_bytes(kWrapNonceBytes);
  file.recovery_salt = random_bytes(kSaltBytes);
  file.recovery_nonce = random_bytes(kWrapNonceBytes);
  SecretBytes recovery_secret(kRecoverySecretBytes);
  randombytes_buf(recovery_secret.data(), recovery_secret.size());
  SecretBytes key(kDataKeyBytes);
  randombytes_buf(key.data(), key.size());

  auto wrapped = wrap(password.str(), file.salt, file.nonce, key);
  if (!wrapped) return wrapped.failure();
  file.wrapped_key = std::move(*wrapped);
  // The recovery secret is wrapped through its 64-character hex text, not its raw bytes, so
  // unlock_with_recovery must be given exactly that text.
  SecretString recovery_key = hex_text(recovery_secret);
  auto recovery_wrapped = wrap(recovery_key.str(), file.recovery_salt, file.recovery_nonce, key);
  if (!recovery_wrapped) return recovery_wrapped.failure();
  file.recovery_wrapped_key = std::move(*recovery_wrapped);

  // Written beside its name, flushed, and linked into place without ever replacing: a crash
  // leaves either no vault or a complete one, and of two setups racing only the first wins,
  // so no recovery key that was shown to the user can be voided by a second setup.
  bool existed = false;
  if (auto written =
          write_file_atomically(*path, vault_file_json(file), 0600, Replace::kNever, &existed);
      !written) {
    // The write reported the name as taken, and it now names a regular file: another setup got
    // there first.
    if (existed && names_regular_file(*path)) return fail(kAlreadySetUpText);
    return fail("Tresor konnte nicht gespeichert werden: " + written.error());
  }
  // The key is stored only after the file is written, so a failed write leaves the vault locked
  // and no key is held without a file that can unwrap it.
  if (auto stored = store_data_key(context.vault, std::move(key)); !stored) return stored.failure();
  // Built in one allocation that the answer takes over (hexadecimal needs no escaping): a JSON
  // writer would leave copies of the key in memory it frees unwiped.
  std::string answer;
  answer.reserve(recovery_key.str().size() + 2);
  answer.push_back('"');
  answer.append(recovery_key.str());
  answer.push_back('"');
  return answer;
}

CommandAnswer unlock_vault(CommandContext& context, const CommandArgs& args) {
  auto password = args.secret_string("password");
  if (!password) return password.failure();
  if (auto unlocked = unlock(context, *password, false); !unlocked) return unlocked.failure();
  return json_null_text();
}

CommandAnswer unlock_with_recovery(CommandContext& context, const CommandArgs& args) {
  auto recovery = args.secret_string("recovery");
  if (!recovery) return recovery.failure();
  if (auto unlocked = unlock(context, *recovery, true); !unlocked) return unlocked.failure();
  return json_null_text();
}

CommandAnswer lock_vault(CommandContext& context, const CommandArgs&) {
  // Succeeds on an already locked vault as well. Only a broken lock fails.
  if (auto cleared = clear_data_key(context.vault); !cleared) return cleared.failure();
  return json_null_text();
}

}  // namespace tavrino::commands
