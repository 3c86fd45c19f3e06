/*
 * Tests CommandArgs::parse, which checks the whole object text as JSON before any key is read, and
 * then the typed accessors, whose errors name the key, the command and the cause. It also tests
 * the separate byte-array encoder and decoder, parse_json_capped, and the secret-string reader,
 * which must agree with the plain string reader. Several tests compare the verdict with
 * nlohmann::json::accept, so both readers take the same set of texts.
 */
#include "core/command_args.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tavrino {
namespace {

// Every parse through this helper names the command store_audio, which is why the expected
// messages below mention it; a parse failure is reported to the running test without stopping it.
CommandArgs args_of(const std::string& text) {
  auto args = CommandArgs::parse("store_audio", text);
  EXPECT_TRUE(args) << args.error();
  return std::move(args).value();
}

struct ByteCase {
  const char* json;
  // With a null cause the case must decode to `bytes`; otherwise it must fail with exactly this
  // text.
  const char* cause;  // nullptr: decodes
  std::vector<std::uint8_t> bytes;
};

// Integers outside 0..255 give "invalid value", and a non-integer element or a non-array top level
// gives "invalid type". Syntax faults such as a trailing comma or a leading zero share one generic
// text.
TEST(ByteArrays, DecodeWithoutATreeAndExplainFaults) {
  const ByteCase cases[] = {
      {"[]", nullptr, {}},
      {"[0,1,255]", nullptr, {0, 1, 255}},
      {" [ 7 , 8 ] ", nullptr, {7, 8}},
      {"[256]", "invalid value: integer `256`, expected u8", {}},
      {"[1,-1]", "invalid value: integer `-1`, expected u8", {}},
      {"[1.5]", "invalid type: floating point `1.5`, expected u8", {}},
      {"[\"7\"]", "invalid type: string \"7\", expected u8", {}},
      {"[null]", "invalid type: null, expected u8", {}},
      {"[1000]", "invalid value: integer `1000`, expected u8", {}},
      {"\"abc\"", "invalid type: string \"abc\", expected a sequence", {}},
      {"{}", "invalid type: map, expected a sequence", {}},
      {"[1,]", "invalid JSON in byte array", {}},
      {"[01]", "invalid JSON in byte array", {}},
  };
  for (const auto& c : cases) {
    auto decoded = decode_byte_array(c.json);
    if (c.cause == nullptr) {
      ASSERT_TRUE(decoded) << c.json << ": " << decoded.error();
      EXPECT_EQ(*decoded, c.bytes) << c.json;
    } else {
      // ASSERT inside the loop stops the test at the first case that decodes the wrong way.
      ASSERT_FALSE(decoded) << c.json;
      EXPECT_EQ(decoded.error(), c.cause) << c.json;
    }
  }
}

// All 256 values must survive an encode and a decode; the prefix shows the compact form, with
// commas and no spaces. An empty input encodes as "[]" even with a null pointer.
TEST(ByteArrays, RoundTripEveryByteValue) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  std::string text = encode_byte_array(all.data(), all.size());
  EXPECT_EQ(text.substr(0, 9), "[0,1,2,3,");
  auto back = decode_byte_array(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, all);
  EXPECT_EQ(encode_byte_array(nullptr, 0), "[]");
}

// Each accessor's error reads "invalid args `key` for command `cmd`: cause". A missing key gets
// its own cause text, and "list" fails on its second element, the integer 1.
TEST(CommandArgs, InvalidArgsTextsNameKeyCommandAndCause) {
  auto args =
      args_of(R"({"filename": 5, "bytes": [1], "offset": -3, "flag": "yes", "list": ["a", 1]})");
  EXPECT_EQ(args.string("filename").error(),
            "invalid args `filename` for command `store_audio`: invalid type: integer `5`, "
            "expected a string");
  EXPECT_EQ(args.string("missing").error(),
            "invalid args `missing` for command `store_audio`: command store_audio missing "
            "required key missing");
  EXPECT_EQ(
      args.u64("offset").error(),
      "invalid args `offset` for command `store_audio`: invalid value: integer `-3`, expected u64");
  EXPECT_EQ(args.boolean("flag").error(),
            "invalid args `flag` for command `store_audio`: invalid type: string \"yes\", expected "
            "a boolean");
  EXPECT_EQ(args.strings("list").error(),
            "invalid args `list` for command `store_audio`: invalid type: integer `1`, expected a "
            "string");
}

// Both null and an absent key give a successful result holding an empty optional.
TEST(CommandArgs, OptionalStringTreatsAbsentAndNullAlike) {
  auto args = args_of(R"({"file": null, "other": "x"})");
  EXPECT_FALSE(args.optional_string("file").value().has_value());
  EXPECT_FALSE(args.optional_string("absent").value().has_value());
  EXPECT_EQ(args.optional_string("other").value(), "x");
}

TEST(CommandArgs, KeysWithEscapesAndNestedValues) {
  // The key's escape is decoded before lookup, so string("name") finds it; the "}]" inside a
  // nested string must not end the value early.
  auto args = args_of(R"({"na\u006de": "a\"b", "workspace": {"recordings": [{"x": "}]"}]}})");
  EXPECT_EQ(args.string("name").value(), "a\"b");
  auto value = args.value("workspace");
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["recordings"][0]["x"], "}]");
  // Each value's own text, whatever stands around it.
  auto spaced = args_of(" { \"a\" : [1, {\"b\": \"]\"}] ,\"c\":\"x\",\"d\" :-1.5e3\n, \"e\":{} } ");
  // raw_value returns the value's exact source text: inner spacing is kept, surrounding whitespace
  // and the following comma are left out, and a bracket inside a string does not close the value.
  EXPECT_EQ(spaced.raw_value("a").value(), R"([1, {"b": "]"}])");
  EXPECT_EQ(spaced.raw_value("c").value(), R"("x")");
  EXPECT_EQ(spaced.raw_value("d").value(), "-1.5e3");
  EXPECT_EQ(spaced.raw_value("e").value(), "{}");
}

// kMaxJsonDepth + 1 nested arrays fail with "recursion limit exceeded" for that key alone, while
// "filename" in the same object still reads. Exactly kMaxJsonDepth levels pass, so the limit
// itself is allowed.
TEST(CommandArgs, DeepNestingIsRefusedForThatKeyOnly) {
  std::string deep(kMaxJsonDepth + 1, '[');
  deep += std::string(kMaxJsonDepth + 1, ']');
  auto args = args_of("{\"workspace\": " + deep + ", \"filename\": \"a\"}");
  EXPECT_EQ(args.value("workspace").error(),
            "invalid args `workspace` for command `store_audio`: recursion limit exceeded");
  EXPECT_EQ(args.string("filename").value(), "a");
  std::string ok(kMaxJsonDepth, '[');
  ok += std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(args_of("{\"workspace\": " + ok + "}").value("workspace"));
}

TEST(CommandArgs, TakeBytesHandsOverTheCheckedArray) {
  auto args = args_of(R"({"bytes": [1, 2, 3]})");
  ASSERT_TRUE(args.check_bytes("bytes"));
  EXPECT_EQ(args.take_bytes("bytes").value(), (std::vector<std::uint8_t>{1, 2, 3}));
  // A second take_bytes returns the same array, so taking does not remove the checked value.
  EXPECT_EQ(args.take_bytes("bytes").value(), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(CommandArgs, MalformedObjectsAreRefused) {
  for (const char* text :
       {"", "[]", "{", "{\"a\" 1}", "{\"a\": 1,}", "{\"a\": 1} x", "{\"a\": \"unterminated}"}) {
    EXPECT_FALSE(CommandArgs::parse("cmd", text)) << text;
  }
  // A NUL byte is a stray byte like any other: the JSON reader would take it for the end.
  using namespace std::string_literals;
  for (const std::string& text :
       {"{\"a\": true\0junk}"s, "{\"a\": 1}\0"s, "{\"a\": 1\0, \"b\": 2}"s, "{\"a\"\0: 1}"s,
        "{\"a\": \"x\0y\"}"s, "{\"a\": [1, 2\0]}"s}) {
    auto args = CommandArgs::parse("cmd", text);
    // The text only has to fail somewhere among parse, value and bytes; the test does not pin down
    // which stage refuses the NUL.
    EXPECT_FALSE(args && args->value("a") && args->bytes("a")) << text.size();
  }
  // The std::string literal keeps its full length, so the NUL and "junk" count as trailing text
  // and the bare "true" is not accepted.
  EXPECT_EQ(parse_json_capped("true\0junk"s).error(), "invalid JSON");
  EXPECT_TRUE(CommandArgs::parse("cmd", " { } "));
}

TEST(CommandArgs, TheWholeTextMustBeJsonAlsoWhereNoCommandReads) {
  // Each holds a fault in "x" only; a command that reads just "cmd" must still be refused.
  for (const char* text : {R"({"cmd": "a", "x": @@@})",
                           R"({"cmd": "a", "x": [1,,2]})",
                           R"({"cmd": "a", "x": [1}})",
                           R"({"cmd": "a", "x": {"k" 1}})",
                           R"({"cmd": "a", "x": {"k": 1,}})",
                           R"({"cmd": "a", "x": 01})",
                           R"({"cmd": "a", "x": 1.})",
                           R"({"cmd": "a", "x": -})",
                           R"({"cmd": "a", "x": 1e})",
                           R"({"cmd": "a", "x": tru})",
                           R"({"cmd": "a", "x": nul})",
                           R"({"cmd": "a", "x": "\q"})",
                           R"({"cmd": "a", "x": "\u12g4"})",
                           R"({"cmd": "a", "x": "\uD800"})",
                           R"({"cmd": "a", "x": "\uDC00"})",
                           R"({"cmd": "a", "x": "\uD800\u0041"})",
                           "{\"cmd\": \"a\", \"x\": \"\x01\"}",
                           "{\"cmd\": \"a\", \"x\": \"\xff\"}",
                           R"({"cmd": "a", "x": {1: 2}})",
                           R"({} {})",
                           R"({"cmd": "a"} x)"}) {
    // Every fault, whether a bad literal, number, escape, unpaired surrogate, raw control byte,
    // invalid UTF-8 byte, non-string key or trailing text, gives this one message for the whole
    // object.
    auto args = CommandArgs::parse("request", text);
    ASSERT_FALSE(args) << text;
    EXPECT_EQ(args.error(), "invalid args for command `request`: malformed JSON object") << text;
  }
  for (const char* text :
       {R"({"cmd": "a", "x": [-0.5e+3, 0, 1E2, true, false, null, {}, [], {"k": [{}]}]})",
        R"({"cmd": "a", "x": "\u00e4\"\\\/\b\f\n\r\t\uD83D\uDE00", "y": "ä😀"})",
        " {\n\t\"cmd\" : \"a\" } "}) {
    // The valid counterparts, including an escaped surrogate pair and raw multi-byte UTF-8, pass,
    // and "cmd" still reads.
    auto args = CommandArgs::parse("request", text);
    ASSERT_TRUE(args) << text;
    EXPECT_EQ(args->string("cmd").value(), "a");
  }
  // Numbers as the values' reader takes them: beyond a double's range is refused, below it
  // reads as zero and is taken.
  const std::string huge_integer(400, '9');
  // Worked bounds: 0.001e310 is 1e307 and fits, while 0.001e312 is 1e309 and exceeds the double
  // maximum of about 1.8e308. "1" followed by 300 zeros is 1e300 and fits, 400 nines do not, and
  // 1e-400 underflows to zero and is accepted.
  const std::pair<std::string, bool> numbers[] = {
      {"-4E883", false},   {"0.3e6526", false},  {huge_integer, false},
      {"1.7e308", true},   {"1e-400", true},     {"-0.000e99999", true},
      {"0.001e310", true}, {"0.001e312", false}, {"1" + std::string(300, '0'), true},
  };
  for (const auto& [number, taken] : numbers) {
    const std::string text = R"({"cmd": "a", "x": [)" + number + "]}";
    EXPECT_EQ(static_cast<bool>(CommandArgs::parse("request", text)), taken) << number;
    // Each verdict must match nlohmann::json::accept, not only the expected flag.
    EXPECT_EQ(nlohmann::json::accept(text), taken) << number;
  }
}

// Strings are checked eight bytes at a time where they hold plain characters: every character
// that ends such a run must be seen wherever it falls within or after a run.
TEST(CommandArgs, EveryCharacterCountsWhereverItStandsInAString) {
  // DEL (0x7f) is allowed because only bytes below 0x20 count as control characters; 0xff and a
  // lone 0xc3 lead byte are invalid UTF-8.
  const std::pair<std::string, bool> characters[] = {
      {"\"", false},  // ends the string early: what follows is no JSON
      {"\\q", false},
      {"\\n", true},
      {std::string(1, '\x1f'), false},
      {std::string(1, '\0'), false},
      {"\x7f", true},
      {" ", true},
      {"ä", true},
      {"😀", true},
      {"\xff", false},
      {"\xc3", false},
      {"\\u00e4", true},
      {"\\uD800", false},
  };
  for (const auto& [character, valid] : characters) {
    for (std::size_t before = 0; before < 18; ++before) {
      // With `before` a's, the character and 19 - before b's, the string body is always 19 bytes
      // plus the character. The character therefore starts at every offset from 0 to 17 and
      // crosses the eight-byte boundaries at 8 and 16.
      const std::string text = R"({"x": ")" + std::string(before, 'a') + character +
                               std::string(19 - before, 'b') + "\"}";
      // The replace handler lets dump print invalid UTF-8 in the failure message instead of
      // throwing.
      const std::string shown =
          "character " +
          nlohmann::json(std::string(character))
              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
          " after " + std::to_string(before);
      EXPECT_EQ(static_cast<bool>(CommandArgs::parse("request", text)), valid) << shown;
      EXPECT_EQ(nlohmann::json::accept(text), valid) << shown;
    }
  }
}

// A secret string is decoded by its own reader (no tree of values, no copies); it must agree
// with the generic reader on every token, valid or not.
TEST(CommandArgs, SecretStringsDecodeExactlyAsStringsDo) {
  // The tokens cover valid escapes, raw UTF-8, lone and unpaired surrogates, bad escapes, a raw
  // tab, and cut, overlong, surrogate-encoded and out-of-range UTF-8, as well as values that are
  // not strings.
  const char* tokens[] = {
      R"("Pferd-Batterie-Heftklammer")",
      R"("")",
      R"("a\"b\\c\/d\b\f\n\r\t")",
      R"("\u00e4\u20ac\ud83d\udd11 \u0000 x")",
      "\"p\xc3\xa4sswort \xf0\x9f\x94\x91\"",
      R"("\ud83d")",        // lone high surrogate
      R"("\udd11")",        // lone low surrogate
      R"("\ud83d\u0041")",  // high surrogate without its low half
      R"("\u12G4")",
      R"("\x")",
      "\"tab\there\"",         // raw control character
      "\"\xc3\"",              // cut UTF-8 sequence
      "\"\xc0\xaf\"",          // overlong form
      "\"\xed\xa0\x80\"",      // encoded surrogate
      "\"\xf4\x90\x80\x80\"",  // past U+10FFFF
      "12345678901234",
      "null",
      R"(["kein", "Text"])",
  };
  for (const char* token : tokens) {
    const std::string text = std::string("{\"password\": ") + token + "}";
    auto parsed = CommandArgs::parse("store_audio", text);
    if (!parsed) {
      // A token that is no JSON fails the whole text before either reader sees it.
      EXPECT_EQ(parsed.error(), "invalid args for command `store_audio`: malformed JSON object")
          << token;
      continue;
    }
    CommandArgs args = std::move(parsed).value();
    auto plain = args.string("password");
    auto secret = args.secret_string("password");
    // The secret reader must succeed exactly where string() does, yielding equal text on success
    // and an equal message on failure, for example the type error for a number or null.
    ASSERT_EQ(plain.ok(), secret.ok()) << token;
    if (plain) {
      EXPECT_EQ(secret->str(), *plain) << token;
    } else {
      EXPECT_EQ(secret.error(), plain.error()) << token;
    }
  }
  // A missing key gives secret_string the same missing-key message as string.
  EXPECT_EQ(args_of("{}").secret_string("password").error(),
            args_of("{}").string("password").error());
}

}  // namespace
}  // namespace tavrino
