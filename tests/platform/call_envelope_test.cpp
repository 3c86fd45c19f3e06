// A page call's envelope taken apart into the command's name and its argument text, whatever
// the order of its keys, the characters of its name or the depth of its arguments.
#include <gtest/gtest.h>

#include <string>

#include "platform/shell/call_envelope.h"

namespace tavrino::platform {
namespace {

std::string nested(int depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(CallEnvelope, NameAndArgumentsWhateverTheFormOfTheEnvelope) {
  const std::string deep = R"({"workspace":)" + nested(200, "1") + "}";
  struct Case {
    const char* what;
    std::string envelope;
    std::string name;  // empty: refused
    std::string args;
  };
  const Case cases[] = {
      {"as the page writes it", R"({"cmd":"unlock_vault","args":{"password":"pw"}})",
       "unlock_vault", R"({"password":"pw"})"},
      {"keys the other way round", R"({"args":{"password":"pw"},"cmd":"unlock_vault"})",
       "unlock_vault", R"({"password":"pw"})"},
      {"blanks between the tokens", R"({ "cmd" : "vault_status" , "args" : { } })", "vault_status",
       "{ }"},
      {"a backslash in the name", R"({"cmd":"unlock_vault\\","args":{"password":"pw"}})",
       "unlock_vault\\", R"({"password":"pw"})"},
      {"a quote in the name", R"({"cmd":"x\"","args":{"password":"pw"}})", "x\"",
       R"({"password":"pw"})"},
      {"no arguments", R"({"cmd":"vault_status"})", "vault_status", "{}"},
      // Deeper than the reader's cap: handed on as sent, for the router to refuse by its depth.
      {"deep arguments, the page's form", R"({"cmd":"save_workspace","args":)" + deep + "}",
       "save_workspace", deep},
      {"deep arguments, another order", R"({"args":)" + deep + R"(,"cmd":"save_workspace"})",
       "save_workspace", deep},
      {"not an object", R"(["unlock_vault"])", "", ""},
      {"no name", R"({"args":{"password":"pw"}})", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto split = split_envelope(c.envelope);
    if (c.name.empty()) {
      EXPECT_FALSE(split);
      continue;
    }
    ASSERT_TRUE(split) << split.error();
    EXPECT_EQ(split->first, c.name);
    EXPECT_EQ(split->second, c.args);
  }
}

}  // namespace
}  // namespace tavrino::platform
