// Setup, unlock, lock and status through the router, over real temporary folders.

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "core/atomic_file.h"
#include "vault/key_derivation.h"
#include "vault/router_client.h"
#include "vault/vault_file.h"
#include "vault/vault_state.h"

namespace tavrino::testing {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// The password every vault test sets up with; at 24 ASCII characters it clears the 12-character
// minimum that PasswordLengthCountsUnicodeScalarValues checks.
constexpr const char* kPassword = "korrektes-pferd-batterie";
// The one error text both unlock commands give for every rejected secret, and also for a tampered
// wrapped key in DamagedVaultFiles, so the tests compare against this single string.
constexpr const char* kWrongSecret = "Passwort oder Wiederherstellungsschlüssel ist falsch.";

// Reads the file as raw bytes; a file that cannot be opened gives an empty string rather than an
// error.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Truncates and writes in binary mode so the test controls every byte, including the NUL
// characters written by the malformed-text loop in DamagedVaultFiles.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Copies the current data key out of its span so keys can still be compared after the vault locks;
// when data_key fails, as while locked, the result is empty, so a size of 32 shows the vault is
// unlocked.
std::vector<std::uint8_t> key_bytes(VaultState& vault) {
  auto key = data_key(vault);
  if (!key) return {};
  return {key->span().begin(), key->span().end()};
}

// Each test gets its own RouterClient, hence its own TestApp folders and vault state; SetUp
// switches to the cheap derivation before the test body issues any command.
class VaultCommands : public ::testing::Test {
 protected:
  void SetUp() override { use_cheap_key_derivation(); }
  fs::path vault_json() { return client.app().data() / "vault.json"; }
  // Runs setup_vault with kPassword and returns the recovery key text; on failure it records a
  // non-fatal failure and returns an empty string so the test keeps running.
  std::string set_up() {
    auto answer = client.call("setup_vault", {{"password", kPassword}});
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer->get<std::string>() : std::string();
  }
  RouterClient client;
};

// Length is counted in code points, not bytes: twelve "ä" (24 bytes) pass, eleven emoji (44 bytes)
// fail, and 11 against 12 ASCII digits marks the boundary.
TEST_F(VaultCommands, PasswordLengthCountsUnicodeScalarValues) {
  struct Case {
    std::string password;
    bool accepted;
  };
  const std::string two_byte = "ä";                  // 2 bytes in UTF-8
  const std::string four_byte = "\xF0\x9F\x98\x80";  // U+1F600, 4 bytes
  std::string twelve_two_byte, eleven_four_byte;
  for (int i = 0; i < 12; ++i) twelve_two_byte += two_byte;
  for (int i = 0; i < 11; ++i) eleven_four_byte += four_byte;
  const Case cases[] = {
      {twelve_two_byte, true},
      {eleven_four_byte, false},
      {"12345678901", false},
      {"123456789012", true},
      {"", false},
  };
  for (const auto& c : cases) {
    // A fresh client per case, because after one accepted setup any later case would fail with the
    // already-set-up error instead of the length check.
    RouterClient fresh;
    auto answer = fresh.call("setup_vault", {{"password", c.password}});
    EXPECT_EQ(answer.ok(), c.accepted) << c.password;
    if (!c.accepted) {
      EXPECT_EQ(answer.error(), "Bitte mindestens 12 Zeichen verwenden.");
      // A too-short password is refused before anything is written.
      EXPECT_FALSE(fs::exists(fresh.app().data() / "vault.json"));
    }
  }
}

TEST_F(VaultCommands, SetupWritesCompactFileAndUnlocks) {
  // Status reports whether a vault file exists, not whether it is unlocked: false here before
  // setup, still true after locking later on.
  EXPECT_EQ(*client.call("vault_status"), json(false));
  const std::string recovery = set_up();
  // The recovery key is shown as 64 lowercase hex digits.
  EXPECT_TRUE(std::regex_match(recovery, std::regex("[0-9a-f]{64}"))) << recovery;
  EXPECT_EQ(*client.call("vault_status"), json(true));
  EXPECT_EQ(key_bytes(client.vault()).size(), 32u);

  const std::string text = read_text(vault_json());
  // The file is compact JSON with no white space anywhere.
  EXPECT_EQ(text.find_first_of(" \n\t\r"), std::string::npos);
  std::vector<std::pair<std::string, std::size_t>> members;
  // ordered_json keeps the file's member order.
  const auto document = nlohmann::ordered_json::parse(text);
  // For a JSON array size() is its element count, so each pair is a member name with its byte
  // count.
  for (const auto& [name, value] : document.items()) members.emplace_back(name, value.size());
  // Password members come first, then recovery members; each wrapped key is 48 bytes, the 32-byte
  // data key plus 16 bytes.
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"salt", 16},          {"nonce", 24},          {"wrapped_key", 48},
      {"recovery_salt", 16}, {"recovery_nonce", 24}, {"recovery_wrapped_key", 48}};
  EXPECT_EQ(members, expected);

  struct stat st {};
  ASSERT_EQ(::stat(vault_json().c_str(), &st), 0);
  // Only the owner may read or write the vault file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing but the vault itself: no temporary file stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(client.app().data()), fs::directory_iterator()),
            1);
}

TEST_F(VaultCommands, SecondSetupLeavesTheVaultAlone) {
  set_up();
  const std::string before = read_text(vault_json());
  EXPECT_EQ(client.error_of("setup_vault", {{"password", "ein-anderes-passwort"}}),
            "Tresor ist bereits eingerichtet.");
  // The refused second setup leaves the file byte for byte as it was.
  EXPECT_EQ(read_text(vault_json()), before);
}

TEST_F(VaultCommands, ConcurrentSetupsLeaveOneVaultThatMatchesItsRecoveryKey) {
  // Each slot starts as a failure so a slot no thread filled can never count as a success.
  std::vector<Result<json>> answers(4, Result<json>(fail("not run")));
  std::vector<std::thread> threads;
  for (auto& answer : answers) {
    // Four threads race setup_vault on the same client, each writing only its own element; all are
    // joined before any answer is read.
    threads.emplace_back([&] { answer = client.call("setup_vault", {{"password", kPassword}}); });
  }
  for (auto& t : threads) t.join();
  std::string recovery;
  int succeeded = 0;
  for (auto& answer : answers) {
    if (answer) {
      ++succeeded;
      recovery = answer->get<std::string>();
    } else {
      EXPECT_EQ(answer.error(), "Tresor ist bereits eingerichtet.");
    }
  }
  // Exactly one setup wins; every other answer was checked above to be the already-set-up error.
  ASSERT_EQ(succeeded, 1);
  ASSERT_TRUE(client.call("lock_vault"));
  // The winner's recovery key must open the file that is on disk, so no losing thread overwrote
  // it.
  EXPECT_TRUE(client.call("unlock_with_recovery", {{"recovery", recovery}}))
      << "the shown key must open the vault";
}

TEST_F(VaultCommands, BothUnlockPathsYieldTheSameKey) {
  const std::string recovery = set_up();
  const auto key = key_bytes(client.vault());

  // Locking twice answers null twice; the vault stays set up.
  EXPECT_EQ(*client.call("lock_vault"), json(nullptr));
  EXPECT_EQ(*client.call("lock_vault"), json(nullptr));
  EXPECT_EQ(data_key(client.vault()).error(), "Tresor ist gesperrt.");
  // Status stays true while locked: the vault is still set up.
  EXPECT_EQ(*client.call("vault_status"), json(true));

  EXPECT_EQ(*client.call("unlock_vault", {{"password", kPassword}}), json(nullptr));
  // The password path recovers the key held before locking.
  EXPECT_EQ(key_bytes(client.vault()), key);
  ASSERT_TRUE(client.call("lock_vault"));
  EXPECT_EQ(*client.call("unlock_with_recovery", {{"recovery", recovery}}), json(nullptr));
  // The recovery path recovers that same key.
  EXPECT_EQ(key_bytes(client.vault()), key);
  // Unlocking an unlocked vault keeps the same key.
  EXPECT_TRUE(client.call("unlock_vault", {{"password", kPassword}}));
  EXPECT_EQ(key_bytes(client.vault()), key);
}

// Secrets are matched exactly: no trimming, no case folding, and neither secret is accepted in
// place of the other.
TEST_F(VaultCommands, SecretsAreTakenExactlyAsIssued) {
  const std::string recovery = set_up();
  std::string upper = recovery;
  // The recovery key in upper case, which must be rejected although it names the same hex digits.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* command;
    const char* key;
    std::string secret;
  };
  const Case cases[] = {
      {"unlock_vault", "password", "falsches-passwort"},
      {"unlock_vault", "password", std::string(kPassword) + " "},
      {"unlock_vault", "password", recovery},
      {"unlock_with_recovery", "recovery", upper},
      {"unlock_with_recovery", "recovery", recovery + " "},
      {"unlock_with_recovery", "recovery", kPassword},
      {"unlock_with_recovery", "recovery", ""},
  };
  for (const auto& c : cases) {
    // Locking before each case means a still-locked vault afterwards shows the wrong secret left
    // nothing behind.
    ASSERT_TRUE(client.call("lock_vault"));
    EXPECT_EQ(client.error_of(c.command, {{c.key, c.secret}}), kWrongSecret)
        << c.command << " " << c.secret;
    EXPECT_EQ(data_key(client.vault()).error(), "Tresor ist gesperrt.");
  }
  // A failed unlock leaves an unlocked vault its key.
  ASSERT_TRUE(client.call("unlock_vault", {{"password", kPassword}}));
  EXPECT_EQ(client.error_of("unlock_vault", {{"password", "falsches-passwort"}}), kWrongSecret);
  EXPECT_EQ(key_bytes(client.vault()).size(), 32u);
}

// Damaged or hand-edited vault files, each against both unlock paths.
TEST_F(VaultCommands, DamagedVaultFiles) {
  const std::string recovery = set_up();
  const std::string original = read_text(vault_json());
  // Parsed once so the stored salt and nonce can be reused to build a correctly wrapped key of the
  // wrong length.
  const auto stored = *parse_vault_file(original);
  // A byte vector becomes a JSON array of numbers, the file's byte encoding.
  auto bytes_of = [](std::vector<std::uint8_t> v) { return json(v); };
  // Parses the original keeping member order, applies one change and dumps it compactly again.
  auto edit = [&](const std::function<void(nlohmann::ordered_json&)>& change) {
    auto doc = nlohmann::ordered_json::parse(original);
    change(doc);
    return doc.dump();
  };
  // A data key of 31 bytes, correctly wrapped under the password.
  auto short_key_wrap = [&] {
    // Same salt and nonce as the genuine password wrap, so only the key length differs: 31 bytes
    // wrap to 47.
    auto kek = derive(kPassword, stored.salt);
    std::vector<std::uint8_t> short_key(31, 7);
    return *crypt(kek->span(), stored.nonce, short_key);
  }();

  struct Case {
    std::string name;
    std::string text;
    // An empty answer means the unlock must succeed; otherwise the exact error text is expected.
    std::string password_answer;  // "" = unlocks
    std::string recovery_answer;
  };
  const std::string ok;
  // Damage to one path's members leaves the other path working, as with the 4-byte salt, while a
  // missing, duplicate or mistyped member fails both, because the whole file must parse.
  const Case cases[] = {
      {"nonce of 23 bytes", edit([&](auto& d) { d["nonce"].erase(d["nonce"].begin()); }),
       "Tresor ist ungültig.", ok},
      {"salt of 4 bytes", edit([&](auto& d) {
         d["salt"] = bytes_of({1, 2, 3, 4});
       }),
       "salt is too short", ok},
      {"extra member", edit([&](auto& d) {
         // An unknown member is ignored by both paths.
         d["version"] = {{"x", {1, 2, 3}}};
       }),
       ok, ok},
      {"members reordered", edit([&](auto& d) {
         // Members written in reverse order still open the vault: they are matched by name.
         nlohmann::ordered_json reordered;
         for (auto it = d.rbegin(); it != d.rend(); ++it) reordered[it.key()] = it.value();
         d = reordered;
       }),
       ok, ok},
      {"white space around", " \n" + original + "\n\t ", ok, ok},
      {"missing recovery_nonce", edit([&](auto& d) { d.erase("recovery_nonce"); }),
       "missing field `recovery_nonce`", "missing field `recovery_nonce`"},
      {"duplicate salt", original.substr(0, original.size() - 1) + ",\"salt\":[1,2,3,4,5,6,7,8]}",
       "duplicate field `salt`", "duplicate field `salt`"},
      {"byte above 255", edit([&](auto& d) { d["salt"][0] = 256; }),
       "invalid value: integer `256`, expected u8", "invalid value: integer `256`, expected u8"},
      {"negative byte", edit([&](auto& d) { d["salt"][0] = -1; }),
       "invalid value: integer `-1`, expected u8", "invalid value: integer `-1`, expected u8"},
      {"text instead of array", edit([&](auto& d) { d["nonce"] = "abc"; }),
       "invalid type: string \"abc\", expected a sequence",
       "invalid type: string \"abc\", expected a sequence"},
      {"wrapped key too short for a tag", edit([&](auto& d) {
         // Three bytes cannot hold the 16-byte tag, yet this is answered as a wrong secret, not as
         // an invalid vault.
         d["wrapped_key"] = bytes_of({1, 2, 3});
       }),
       kWrongSecret, ok},
      {"flipped bit in wrapped key",
       edit([&](auto& d) { d["wrapped_key"][5] = (d["wrapped_key"][5].template get<int>() ^ 1); }),
       kWrongSecret, ok},
      {"wrapped key of 31 bytes",
       edit([&](auto& d) { d["wrapped_key"] = bytes_of(short_key_wrap); }), "Tresor ist ungültig.",
       ok},
  };
  // Each case writes the file before locking, and both unlocks then read it again, so every unlock
  // sees this case's text.
  for (const auto& c : cases) {
    write_text(vault_json(), c.text);
    ASSERT_TRUE(client.call("lock_vault"));
    auto by_password = client.call("unlock_vault", {{"password", kPassword}});
    // Success is mapped to the empty string so one comparison covers both outcomes.
    EXPECT_EQ(by_password ? ok : by_password.error(), c.password_answer) << c.name;
    ASSERT_TRUE(client.call("lock_vault"));
    auto by_recovery = client.call("unlock_with_recovery", {{"recovery", recovery}});
    EXPECT_EQ(by_recovery ? ok : by_recovery.error(), c.recovery_answer) << c.name;
  }
  // Not JSON at all, or trailing garbage: the reader's own message.
  for (const std::string& text :
       {original + "x", std::string("{\"salt\":"), std::string("[]"), std::string(""),
        original + std::string("\0garbage", 8), original + std::string(1, '\0')}) {
    write_text(vault_json(), text);
    const std::string error = client.error_of("unlock_vault", {{"password", kPassword}});
    EXPECT_NE(error, "<succeeded>") << text;
    // rfind with position 0 tests for a prefix: the message must be the JSON reader's own, not one
    // starting with "Tresor".
    EXPECT_EQ(error.rfind("Tresor", 0), std::string::npos) << error;
  }
}

TEST_F(VaultCommands, MissingOrUnusableVaultFile) {
  // The system's error text is appended to the read-failure message.
  EXPECT_EQ(client.error_of("unlock_vault", {{"password", kPassword}}),
            "Tresor konnte nicht gelesen werden: No such file or directory");
  // A directory at the file's path: status answers false, unlock reports the read error and setup
  // the write error.
  fs::create_directories(vault_json());
  EXPECT_EQ(*client.call("vault_status"), json(false));
  EXPECT_EQ(client.error_of("unlock_vault", {{"password", kPassword}}),
            "Tresor konnte nicht gelesen werden: Is a directory");
  EXPECT_EQ(client.error_of("setup_vault", {{"password", kPassword}}),
            "Tresor konnte nicht gespeichert werden: File exists");
}

// Every command passes the data-folder lookup error through unchanged.
TEST_F(VaultCommands, DataFolderLookupFailureIsAnsweredAsItStands) {
  client.app().fail_data_folder("kein Benutzerordner");
  EXPECT_EQ(client.error_of("vault_status"), "kein Benutzerordner");
  EXPECT_EQ(client.error_of("setup_vault", {{"password", kPassword}}), "kein Benutzerordner");
  EXPECT_EQ(client.error_of("unlock_vault", {{"password", kPassword}}), "kein Benutzerordner");
  EXPECT_EQ(client.error_of("unlock_with_recovery", {{"recovery", "x"}}), "kein Benutzerordner");
}

TEST_F(VaultCommands, BrokenLockIsNeverRepaired) {
  const std::string recovery = set_up();
  client.vault().key_slot().break_for_test();
  constexpr const char* kUnavailable = "Tresor nicht verfügbar";
  EXPECT_EQ(data_key(client.vault()).error(), kUnavailable);
  EXPECT_EQ(client.error_of("lock_vault"), kUnavailable);
  EXPECT_EQ(client.error_of("unlock_vault", {{"password", kPassword}}), kUnavailable);
  EXPECT_EQ(client.error_of("unlock_with_recovery", {{"recovery", recovery}}), kUnavailable);
  // Status does not depend on the broken key slot, so it still answers true.
  EXPECT_EQ(*client.call("vault_status"), json(true));

  RouterClient other;
  other.vault().key_slot().break_for_test();
  EXPECT_EQ(other.error_of("setup_vault", {{"password", kPassword}}), kUnavailable);
  // On a fresh client with a broken slot, setup fails only after writing the file, and the file
  // stays.
  EXPECT_TRUE(fs::exists(other.app().data() / "vault.json")) << "the written file stays";
}

// The stored parameters are not recorded anywhere, so they must be exactly these: an
// independent Argon2id (libsodium's) with 64 MiB and 3 passes must open the vault.
TEST(VaultParameters, RecoveryPathMatchesAnIndependentArgon2id) {
  // The default cost, set before the client runs setup, so the file is written with the full
  // derivation.
  set_kdf_cost_for_tests(KdfCost{});
  RouterClient client;
  auto recovery = client.call("setup_vault", {{"password", kPassword}});
  // Restored straight after setup, before any assertion can return early, so later tests stay
  // cheap.
  use_cheap_key_derivation();
  ASSERT_TRUE(recovery) << recovery.error();
  const std::string key_text = recovery->get<std::string>();
  auto file = *parse_vault_file(read_text(client.app().data() / "vault.json"));
  ASSERT_GE(sodium_init(), 0);
  // The stored recovery salt must have the length libsodium's Argon2id takes.
  ASSERT_EQ(file.recovery_salt.size(), crypto_pwhash_SALTBYTES);
  std::uint8_t kek[32];
  // The recovery key is hashed as its 64 hex characters, not as decoded bytes, with 3 passes and
  // 64 MiB.
  ASSERT_EQ(
      crypto_pwhash(kek, sizeof kek, key_text.data(), key_text.size(), file.recovery_salt.data(), 3,
                    64u * 1024 * 1024, crypto_pwhash_ALG_ARGON2ID13),
      0);
  std::uint8_t key[32];
  unsigned long long key_size = 0;
  // XChaCha20-Poly1305 with no additional data; success proves both the tag and the derived key
  // match.
  ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(
                key, &key_size, nullptr, file.recovery_wrapped_key.data(),
                file.recovery_wrapped_key.size(), nullptr, 0, file.recovery_nonce.data(), kek),
            0);
  // The unwrapped key is 32 bytes and must equal the vault's live key.
  ASSERT_EQ(key_size, 32u);
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 32), key_bytes(client.vault()));
}

}  // namespace
}  // namespace tavrino::testing
