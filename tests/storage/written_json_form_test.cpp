// The load answers the stored document's text unread when it is already in the written form: the
// check must never pass text whose reading and writing would give other bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "core/command_args.h"
#include "core/json_text.h"
#include "lib/application.h"
#include "support/test_app.h"
#include "vault/encrypted_blob.h"
#include "vault/router_client.h"
#include "vault/vault_state.h"
#include "workspace/written_json_form.h"

namespace tavrino::testing {
namespace {

// What the load answered before the written form was recognised: the text read and written anew.
std::string rewritten(const std::string& text) {
  auto value = parse_json_capped(text);
  return value ? to_json_text(*value) : "<unreadable>";
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(WrittenJsonForm, RecognisesExactlyTheWritersOwnText) {
  struct Case {
    std::string text;
    bool written;
  };
  const Case cases[] = {
      // The writer's form, as save_workspace stores it.
      {R"({"a":1,"b":[true,false,null],"c":{"d":"x"}})", true},
      {R"({"":0,"Z":1,"a":2,"ä":3})", true},  // keys rise by their bytes, unsigned
      {"\"Grüße ✓ \xF0\x9D\x84\x9E\"", true},
      {R"("\u0000\u001f\b\t\n\f\r\"\\")", true},
      {"\"\x7F\"", true},
      {R"([0,-5,123456789012345678,-123456789012345678])", true},
      {R"([2.5,-0.0,100.0,0.1,1e+100,1.7976931348623157e+308])", true},
      {"null", true},
      {"{}", true},
      {"[]", true},
      {nested(128), true},
      // Valid JSON in another form: its reading and writing differ from it.
      {R"({"a": 1})", false},
      {R"( {"a":1})", false},
      {R"({"b":1,"a":2})", false},
      {R"({"a":1,"a":2})", false},
      {R"(["\u00e4"])", false},
      {R"(["\/"])", false},
      {R"(["\u001F"])", false},
      {R"(["\u000a"])", false},
      {"\xEF\xBB\xBF{}", false},
      {"-0", false},
      {"1.50", false},
      {"1e5", false},
      {"1E+100", false},
      // Left to the reader although written alike: nothing is decoded for the check.
      {R"({"a\nb":1})", false},
      {"1234567890123456789", false},
      // Not JSON, or nested deeper than the reader accepts.
      {"", false},
      {"01", false},
      {"[1,]", false},
      {R"({"a":1}x)", false},
      {"\"\x01\"", false},
      {"\"\xC3\"", false},
      {"\"\xC0\xAF\"", false},
      {"\"\xED\xA0\x80\"", false},
      {"\"\xF4\x90\x80\x80\"", false},
      {"tru", false},
      {nested(129), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_written_json_form(c.text), c.written) << c.text;
    if (is_written_json_form(c.text)) {
      EXPECT_EQ(rewritten(c.text), c.text);
    }
  }
}

// The load through the router: the answer's bytes are what reading and writing the stored text
// gives, whichever road the load took.
class WorkspaceAnswer : public ::testing::Test {
 protected:
  void SetUp() override {
    use_cheap_key_derivation();
    ASSERT_TRUE(call("setup_vault", R"({"password":"korrektes-pferd-batterie"})"));
  }

  CommandAnswer call(std::string_view command, std::string args = "{}") {
    std::promise<CommandAnswer> promise;
    auto answer = promise.get_future();
    application_.router().route(command, std::move(args),
                                [&promise](CommandAnswer a) { promise.set_value(std::move(a)); });
    return answer.get();
  }

  void store_plaintext(const std::string& text) {
    auto key = data_key(application_.states().state<VaultState>());
    auto blob =
        encrypt(key->span(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    std::ofstream out(app_.data() / "workspace.vault", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(blob->data()),
              static_cast<std::streamsize>(blob->size()));
  }

  TestApp app_;
  Application application_{app_};
};

TEST_F(WorkspaceAnswer, IsTheStoredDocumentReadAndWrittenAnew) {
  std::string recordings;
  for (int i = 0; i < 200; ++i) {
    if (i) recordings += ',';
    recordings +=
        R"({"id":)" + std::to_string(1765000000017 + i) +
        R"(,"sentences":[{"end":12.5,"start":0.25,"text":"Über \"Schlaf\"\n"}],"title":"Sitzung )" +
        std::to_string(i) + R"("})";
  }
  const std::string stored[] = {
      R"({"recordings":[)" + recordings + R"(],"userName":"Dr. Ämilia"})",
      R"({"userName": "Dr. Ämilia", "recordings": [{"title": "A\u00e4", "id": 1E3, "n": -0}]})",
      R"({"a":1,"a":2})",
      "\xEF\xBB\xBF[1]",
  };
  ASSERT_TRUE(is_written_json_form(stored[0])) << "the first takes the road without reading";
  for (const auto& text : stored) {
    store_plaintext(text);
    auto answer = call("load_workspace");
    ASSERT_TRUE(answer) << answer.error() << text.substr(0, 80);
    EXPECT_EQ(*answer, rewritten(text)) << text.substr(0, 80);
  }
  store_plaintext(R"({"a":)");
  auto damaged = call("load_workspace");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().rfind("Verschlüsselter Arbeitsbereich ist beschädigt: ", 0), 0u);
}

}  // namespace
}  // namespace tavrino::testing
