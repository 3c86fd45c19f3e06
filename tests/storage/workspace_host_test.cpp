// A year of sessions through the headless command host, as the page's lines reach it: saved,
// loaded back byte for byte, and stored as a blob that decrypts to the very text sent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/atomic_file.h"
#include "core/child_process.h"
#include "support/session_document.h"
#include "support/test_app.h"
#include "vault/encrypted_blob.h"
#include "vault/key_derivation.h"
#include "vault/vault_file.h"

namespace tavrino {
namespace {
namespace fs = std::filesystem;

constexpr const char* kPassword = "Jahresarchiv-Praxis-2026";

class Host {
 public:
  explicit Host(const fs::path& home) {
    auto started = ChildProcess::start(testing::host_options(ROUTER_HOST_PATH, home));
    EXPECT_TRUE(started) << started.error();
    child_.emplace(std::move(started.value()));
    in_ = child_->take_stdin();
    out_ = child_->take_stdout();
  }
  ~Host() {
    in_.reset();
    child_->wait();
  }

  // Sends one call whose arguments are the pieces of `args` joined, and answers its answer
  // line as written. Nothing of a year's size is copied on the way: on this kind of machine
  // every fresh copy of it costs a second.
  std::string call(const std::string& command, std::initializer_list<std::string_view> args) {
    const std::string id = std::to_string(++last_id_);
    const std::string head = "{\"id\":" + id + ",\"cmd\":\"" + command + "\",\"args\":";
    send(head);
    for (std::string_view piece : args) send(piece);
    send("}\n");
    for (std::size_t searched = 0;;) {
      const std::size_t feed = pending_.find('\n', searched);
      if (feed != std::string::npos) {
        std::string answer;
        if (feed + 1 == pending_.size()) {
          answer = std::move(pending_);
          answer.pop_back();
          pending_.clear();
        } else {
          answer = pending_.substr(0, feed);
          pending_.erase(0, feed + 1);
        }
        searched = 0;
        if (answer.starts_with("{\"id\":" + id + ",")) return answer;
        continue;
      }
      searched = pending_.size();
      pending_.resize(searched + (1 << 20));
      const ssize_t n = ::read(out_.get(), pending_.data() + searched, 1 << 20);
      pending_.resize(searched + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
      if (n <= 0) return {};
    }
  }

 private:
  void send(std::string_view piece) {
    EXPECT_TRUE(write_all_fd(in_.get(),
                             {reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()}));
  }

  std::optional<ChildProcess> child_;
  UniqueFd in_, out_;
  std::string pending_;
  int last_id_ = 0;
};

std::string read_text(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(WorkspaceHost, AYearOfSessionsRoundTripsByteForByte) {
  testing::TempFolder home;
  const std::string document = testing::session_document(1'000);
  ASSERT_GT(document.size(), 150'000'000u);
  {
    Host host(home.path());
    ASSERT_TRUE(host.call("setup_vault", {"{\"password\":\"", kPassword, "\"}"}).find("\"ok\":") !=
                std::string::npos);
    EXPECT_EQ(host.call("save_workspace", {"{\"workspace\":", document, "}"}),
              R"({"id":2,"ok":null})");
    const std::string loaded = host.call("load_workspace", {"{}"});
    // Compared without a copy of the expected line: the answer is the document as it was sent.
    ASSERT_EQ(loaded.size(), document.size() + std::string_view(R"({"id":3,"ok":})").size());
    EXPECT_TRUE(loaded.starts_with(R"({"id":3,"ok":)") && loaded.ends_with("}"));
    EXPECT_TRUE(std::string_view(loaded).substr(13, document.size()) == document);
  }
  const fs::path folder = home.path() / "data" / "de.tavrino.lokal";
  auto vault = parse_vault_file(read_text(folder / "vault.json"));
  ASSERT_TRUE(vault) << vault.error();
  auto key = unwrap_key(kPassword, vault->salt, vault->nonce, vault->wrapped_key);
  ASSERT_TRUE(key) << key.error();
  auto blob = read_file_bytes(folder / "workspace.vault");
  ASSERT_TRUE(blob) << blob.error();
  auto opened = decrypt_in_place(key->span(), *blob);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(blob->data()) + kBlobNonceBytes,
                               blob->size() - kBlobOverheadBytes) == document);
  EXPECT_FALSE(fs::exists(folder / "workspace.vault.part"));
}

TEST(WorkspaceHost, ADocumentNestedPastTheLimitIsRefusedForItsDepth) {
  // The call's line nests two levels more than the document: those are not the document's.
  const std::string refused =
      "invalid args `workspace` for command `save_workspace`: recursion limit exceeded";
  struct Case {
    int depth;  // levels of the document, the outermost counted
    bool saved;
  };
  const Case cases[] = {{126, true}, {127, true}, {128, true}, {129, false}, {400, false}};
  testing::TempFolder home;
  Host host(home.path());
  ASSERT_TRUE(host.call("setup_vault", {"{\"password\":\"", kPassword, "\"}"}).find("\"ok\":") !=
              std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    const std::string document = std::string(c.depth, '[') + std::string(c.depth, ']');
    const std::string answer = host.call("save_workspace", {"{\"workspace\":", document, "}"});
    if (c.saved) {
      EXPECT_NE(answer.find("\"ok\":null"), std::string::npos) << answer;
      const std::string loaded = host.call("load_workspace", {"{}"});
      EXPECT_NE(loaded.find("\"ok\":" + document + "}"), std::string::npos) << loaded;
    } else {
      EXPECT_NE(answer.find("\"error\":\"" + refused + "\""), std::string::npos) << answer;
    }
  }
}

}  // namespace
}  // namespace tavrino
