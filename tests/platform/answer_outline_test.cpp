// The outline of a large answer: put back together from its parts it must give the answer's
// value exactly, each kept part must be exactly the bytes of its entry or member, and anything
// that is not a compact {"ok":{...}} answer has no outline.
#include "platform/shell/answer_outline.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "support/session_document.h"

namespace tavrino::platform::bridge {
namespace {

using nlohmann::json;

struct Outlined {
  std::optional<std::string> outline;
  std::map<std::uint32_t, std::string> kept;  // number -> the bytes kept under it
};

Outlined outline_of(const std::string& answer) {
  Outlined result;
  std::uint32_t next = 7;  // numbers are the keeper's, not counted from 1
  auto outline = outline_answer(answer, [&](std::size_t offset, std::size_t size) {
    result.kept[next] = answer.substr(offset, size);
    return next++;
  });
  if (outline) result.outline.emplace(outline->begin(), outline->end());
  return result;
}

// The value the outline stands for, its long members read back from their kept texts; and
// checks that each entry's kept text is that entry.
json rebuilt(const Outlined& outlined) {
  const json outline = json::parse(*outlined.outline);
  json value = outline[0];
  const json& lists = outline[1];
  const json& long_members = outline[2];
  for (std::size_t i = 0; i + 3 < long_members.size(); i += 4) {
    const std::string list = lists[long_members[i].get<std::size_t>()][0];
    json& entry = value[list][long_members[i + 1].get<std::size_t>()];
    const std::string key = long_members[i + 2];
    EXPECT_EQ(entry[key], 0) << key;
    entry[key] = json::parse(outlined.kept.at(long_members[i + 3].get<std::uint32_t>()));
  }
  for (const json& list : lists) {
    const json& entries = value[list[0].get<std::string>()];
    EXPECT_EQ(entries.size(), list[1].size());
    for (std::size_t i = 0; i < list[1].size(); ++i) {
      EXPECT_EQ(json::parse(outlined.kept.at(list[1][i].get<std::uint32_t>())), entries[i]);
    }
  }
  return value;
}

std::string ok(const std::string& value) { return "{\"ok\":" + value + "}"; }

TEST(AnswerOutline, PutBackTogetherItIsTheAnswersValue) {
  const std::string long_text(kOutlineLongValueBytes + 1, 'x');
  const std::string just_short(kOutlineLongValueBytes - 2, 'y');  // with its quotes: the limit
  const std::vector<std::string> documents = {
      "{}",
      R"({"recordings":[]})",
      tavrino::testing::session_document(3),
      // Quotes and backslashes right before a string's end, non-ASCII, nested lists, entries
      // that are no objects, a long value that is an object.
      R"({"a":{"b":[1,2,{"c":"]}"}]},"recordings":[{"t":"\\\"","u":")" + long_text +
          R"(\\"},5,"s",[1,[2]],null,{}],"reportTemplates":[{"x":")" + just_short +
          R"("}],"reports":[{"doc":{"k":")" + long_text + R"("},"title":"„ä“ 😀 \u0001"}]})",
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document.substr(0, 120));
    const Outlined outlined = outline_of(ok(document));
    ASSERT_TRUE(outlined.outline) << "no outline";
    EXPECT_EQ(rebuilt(outlined), json::parse(document));
  }
}

TEST(AnswerOutline, OnlyValuesOverTheLimitAreLeftOut) {
  const std::string at_limit(kOutlineLongValueBytes - 2, 'a');
  const std::string over(kOutlineLongValueBytes - 1, 'b');
  const Outlined outlined =
      outline_of(ok(R"({"list":[{"at":")" + at_limit + R"(","over":")" + over + R"("}]})"));
  ASSERT_TRUE(outlined.outline);
  const json outline = json::parse(*outlined.outline);
  EXPECT_EQ(outline[0]["list"][0]["at"], at_limit);
  EXPECT_EQ(outline[0]["list"][0]["over"], 0);
  EXPECT_EQ(outline[2].size(), 4u) << outline[2].dump();
  // A long document leaves a short outline.
  const std::string year = ok(tavrino::testing::session_document(20));
  const Outlined large = outline_of(year);
  ASSERT_TRUE(large.outline);
  EXPECT_LT(large.outline->size() * 100, year.size());
}

TEST(AnswerOutline, AnythingElseHasNone) {
  const std::string cases[] = {
      R"({"error":"Fehler"})",
      R"({"ok":[1,2]})",
      R"({"ok":null})",
      R"({"ok": {}})",
      R"({"ok":{"a": 1}})",
      R"({"ok":{"a":[1, 2]}})",
      R"({"ok":{"a":1})",
      R"({"ok":{"a":1}}})",
      R"({"ok":{"a":"unterminated}})",
      R"({"ok":{"a":[{"b":1}})",
      R"({"ok":{"a":[{"b":}]}})",
      R"({"ok":{a:1}})",
      "",
  };
  for (const std::string& answer : cases) {
    SCOPED_TRACE(answer);
    EXPECT_FALSE(outline_of(answer).outline);
  }
}

TEST(AnswerOutline, AKeeperThatCannotKeepEndsTheOutline) {
  const std::string answer = ok(tavrino::testing::session_document(2));
  int asked = 0;
  const auto outline = outline_answer(
      answer, [&](std::size_t, std::size_t) -> std::uint32_t { return ++asked < 3 ? asked : 0; });
  EXPECT_FALSE(outline);
  EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace tavrino::platform::bridge
