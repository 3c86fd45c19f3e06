// Calls whose byte arguments arrive as bytes (the window's transport): the same checks, limits
// and texts as the JSON form, and bytes only copied once a command takes them.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <future>
#include <numeric>
#include <optional>

#include "engine/upload/upload_commands.h"
#include "lib/application.h"
#include "support/test_app.h"

namespace tavrino {
namespace {

// Memory that faults when read: a command that copied (held) these bytes would crash the test.
class UnreadableBytes {
 public:
  explicit UnreadableBytes(std::size_t size) : size_(size) {
    data_ = ::mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  }
  ~UnreadableBytes() { ::munmap(data_, size_); }
  std::span<const std::uint8_t> span() const {
    return {static_cast<const std::uint8_t*>(data_), size_};
  }

 private:
  std::size_t size_;
  void* data_;
};

struct Answers {
  std::optional<CommandAnswer> text;
  std::optional<CommandBytesAnswer> bytes;
};

class BinaryCalls : public ::testing::Test {
 protected:
  // Routes a call and waits for its one answer.
  Answers call(std::string_view name, std::string args_text, std::vector<BinaryArgument> binary) {
    std::promise<Answers> done;
    BinaryCall routed{std::move(args_text), std::move(binary),
                      [&](CommandAnswer a) { done.set_value({std::move(a), std::nullopt}); },
                      [&](CommandBytesAnswer a) { done.set_value({std::nullopt, std::move(a)}); }};
    EXPECT_TRUE(application.router().route(name, std::move(routed)));
    return done.get_future().get();
  }
  // The same call in the JSON form, as the headless host sends it.
  CommandAnswer call_as_text(std::string_view name, std::string args_text) {
    std::promise<CommandAnswer> done;
    EXPECT_TRUE(application.router().route(name, std::move(args_text),
                                           [&](CommandAnswer a) { done.set_value(std::move(a)); }));
    return done.get_future().get();
  }
  std::string begin_upload() {
    auto handle = call_as_text("begin_report_upload", R"({"filename":"notiz.txt","size":4})");
    EXPECT_TRUE(handle) << handle.error();
    return handle ? handle.value() : std::string("\"\"");
  }

  testing::TestApp app;
  Application application{app};
};

TEST_F(BinaryCalls, RefusalsMatchTheJsonForm) {
  const std::vector<std::uint8_t> one = {7};
  const std::vector<std::uint8_t> none;
  const std::vector<std::uint8_t> too_large(kMaxUploadChunk + 1, 1);
  const std::string handle = begin_upload();
  std::string array_too_large = "[1";
  for (std::size_t i = 0; i < kMaxUploadChunk; ++i) array_too_large += ",1";
  array_too_large += "]";
  struct Case {
    const char* what;
    std::string name;
    std::string text_args;  // everything but the byte argument
    std::string key;
    const std::vector<std::uint8_t>* bytes;
    std::string json_bytes;  // the same bytes in the JSON form
  };
  const std::vector<Case> cases = {
      {"empty chunk", "append_report_upload", R"("handle":)" + handle + R"(,"offset":0)", "chunk",
       &none, "[]"},
      {"chunk over the limit", "append_report_upload",
       R"("handle":)" + handle + R"(,"offset":0)", "chunk", &too_large, array_too_large},
      {"bytes where a name belongs", "store_audio", R"("bytes":[1])", "filename", &one, "[7]"},
      {"bytes where a number belongs", "read_capturon", R"("id":"5")", "offset", &one, "[7]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BinaryArgument binary{c.key, *c.bytes, nullptr, {}};
    Answers answers = call(c.name, "{" + c.text_args + "}", {binary});
    ASSERT_TRUE(answers.text.has_value());
    ASSERT_FALSE(*answers.text);
    auto as_text =
        call_as_text(c.name, "{" + c.text_args + ",\"" + c.key + "\":" + c.json_bytes + "}");
    ASSERT_FALSE(as_text);
    EXPECT_EQ(answers.text->error(), as_text.error());
  }
  EXPECT_EQ(call("append_report_upload", R"({"handle":)" + handle + R"(,"offset":0})",
                 {{"chunk", none, nullptr, {}}})
                .text->error(),
            "invalid args `chunk` for command `append_report_upload`: Upload-Block ist leer.");
}

TEST_F(BinaryCalls, AnOversizedChunkIsRefusedWithoutReadingIt) {
  const std::string handle = begin_upload();
  for (std::size_t size : {kMaxUploadChunk + 1, std::size_t(256) << 20}) {
    UnreadableBytes chunk(size);
    Answers answers = call("append_report_upload", R"({"handle":)" + handle + R"(,"offset":0})",
                           {{"chunk", chunk.span(), nullptr, {}}});
    ASSERT_TRUE(answers.text.has_value());
    ASSERT_FALSE(*answers.text);
    EXPECT_EQ(answers.text->error(),
              "invalid args `chunk` for command `append_report_upload`: Upload-Block ist zu groß.");
  }
}

TEST_F(BinaryCalls, OtherAnswersStayJsonText) {
  Answers answers = call("app_status", "{}", {});
  ASSERT_TRUE(answers.text.has_value());
  EXPECT_EQ(answers.text->value(), "\"local\"");
  // A command whose value is bytes answers bytes; its failures stay one error text.
  answers = call("read_capturon", R"({"id":"nicht-da","offset":0})", {});
  ASSERT_TRUE(answers.text.has_value());
  ASSERT_FALSE(*answers.text);
  EXPECT_EQ(answers.text->error(),
            call_as_text("read_capturon", R"({"id":"nicht-da","offset":0})").error());
}

}  // namespace
}  // namespace tavrino
