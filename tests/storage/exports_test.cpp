// Exports into the Downloads folder and the consent form.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "core/child_process.h"
#include "exports/consent_docx.h"
#include "support/failing_folder_flush.h"
#include "vault/router_client.h"

namespace tavrino::testing {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string read_all(UniqueFd fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Exports : public ::testing::Test {
 protected:
  fs::path downloads() { return client.app().root() / "Downloads"; }
  Result<std::string> save(const std::string& filename, const std::string& content) {
    auto answer = client.call("save_export",
                              {{"filename", filename}, {"content", content}, {"confirmed", true}});
    if (!answer) return answer.failure();
    return answer->get<std::string>();
  }
  RouterClient client;
};

TEST_F(Exports, OnlyTheLastComponentNamesTheFile) {
  struct Case {
    std::string filename;
    std::string written;  // "" = refused
  };
  const Case cases[] = {
      {"Bericht.doc", "Bericht.doc"},
      {"a/b/Bericht.doc", "Bericht.doc"},
      {"/etc/Bericht.doc", "Bericht.doc"},
      {"../../Bericht.doc", "Bericht.doc"},
      {"Bericht.doc/./", "Bericht.doc"},
      {"a/..", ""},
      {"..", ""},
      {"/././/", ""},
      {"", ""},
      // No file name can hold a NUL; the system call would write "a" and nothing would
      // answer it.
      {std::string("a\0b.doc", 7), ""},
      {std::string("Bericht.doc\0", 12), ""},
  };
  for (const auto& c : cases) {
    auto path = save(c.filename, "Inhalt");
    if (c.written.empty()) {
      EXPECT_EQ(path ? "<written " + *path + ">" : path.error(), "Ungültiger Dateiname.")
          << c.filename;
    } else {
      ASSERT_TRUE(path) << c.filename << ": " << path.error();
      EXPECT_EQ(fs::path(*path), downloads() / c.written);
      fs::remove(*path);
    }
  }
  EXPECT_TRUE(listing(downloads()).empty());
  EXPECT_FALSE(fs::exists(client.app().root() / "Bericht.doc"));
}

// A title longer than a file name can be is cut by bytes at a character boundary; the type's
// suffix stays.
TEST_F(Exports, LongTitlesAreShortenedKeepingTheSuffix) {
  const std::string umlauts = [] {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "ä";
    return text;
  }();
  struct Case {
    std::string filename;
    std::string written;
  };
  const Case cases[] = {
      {std::string(251, 'a') + ".doc", std::string(251, 'a') + ".doc"},
      {std::string(300, 'b') + ".doc", std::string(251, 'b') + ".doc"},
      // 2-byte characters: an odd room of 251 bytes holds 125 of them.
      {umlauts + ".doc", umlauts.substr(0, 250) + ".doc"},
      {"Ordner/" + std::string(300, 'c') + ".doc", std::string(251, 'c') + ".doc"},
      // No suffix, or one too long to be a type: the name is cut like any text.
      {std::string(300, 'd'), std::string(255, 'd')},
      {"e." + std::string(300, 'e'), "e." + std::string(253, 'e')},
  };
  for (const auto& c : cases) {
    auto path = save(c.filename, "Inhalt");
    ASSERT_TRUE(path) << c.filename.size() << ": " << path.error();
    EXPECT_EQ(fs::path(*path), downloads() / c.written) << c.filename.size();
    EXPECT_EQ(read_text(*path), "Inhalt");
  }
  EXPECT_EQ(listing(downloads()).size(), std::size(cases)) << "no temporary file left";
}

TEST_F(Exports, SizeLimit) {
  const std::string limit(10'485'760, 'x');
  auto at_limit = save("gross.doc", limit);
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(fs::file_size(*at_limit), limit.size());
  EXPECT_EQ(save("zu-gross.doc", limit + "y").error(), "Export exceeds the 10 MB limit.");
  EXPECT_FALSE(fs::exists(downloads() / "zu-gross.doc"));
}

// Two patients' reports carry the same template title: an export never replaces a file, it
// takes the first free name as downloads do, and answers the one it wrote.
TEST_F(Exports, AnExistingFileIsNeverReplaced) {
  const std::string long_title(260, 'l');
  struct Case {
    std::vector<std::string> existing;  // a trailing slash: a folder; "@": a dangling link
    std::string filename;
    std::string written;
  };
  const Case cases[] = {
      {{}, "Bericht.doc", "Bericht.doc"},
      {{"Bericht.doc"}, "Bericht.doc", "Bericht (2).doc"},
      {{"Bericht.doc", "Bericht (2).doc"}, "Bericht.doc", "Bericht (3).doc"},
      // The first free one, also when a later one is taken.
      {{"Bericht.doc", "Bericht (3).doc"}, "Bericht.doc", "Bericht (2).doc"},
      // Anything of that name counts as taken: a folder, a link leading nowhere.
      {{"Ordner.doc/"}, "Ordner.doc", "Ordner (2).doc"},
      {{"Link.doc@"}, "Link.doc", "Link (2).doc"},
      {{"Notiz"}, "Notiz", "Notiz (2)"},
      {{"a.b.doc"}, "a.b.doc", "a.b (2).doc"},
      // The number takes its room from the end of the title, never from the suffix.
      {{std::string(251, 'l') + ".doc"}, long_title + ".doc", std::string(247, 'l') + " (2).doc"},
  };
  for (const auto& c : cases) {
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    std::map<std::string, std::string> before;
    for (const std::string& name : c.existing) {
      if (name.ends_with('/')) {
        fs::create_directory(downloads() / name.substr(0, name.size() - 1));
      } else if (name.ends_with('@')) {
        fs::create_symlink("nirgends", downloads() / name.substr(0, name.size() - 1));
      } else {
        std::ofstream(downloads() / name) << "alt: " << name;
        before[name] = "alt: " + name;
      }
    }
    auto path = save(c.filename, "neu");
    ASSERT_TRUE(path) << c.filename.size() << ": " << path.error();
    EXPECT_EQ(fs::path(*path), downloads() / c.written) << c.filename.size();
    EXPECT_EQ(read_text(*path), "neu");
    for (const auto& [name, text] : before) EXPECT_EQ(read_text(downloads() / name), text) << name;
    EXPECT_EQ(listing(downloads()).size(), c.existing.size() + 1) << "no temporary file left";
  }
}

TEST_F(Exports, SimultaneousExportsOfOneNameEachKeepTheirFile) {
  constexpr int kExports = 8;
  std::vector<Result<std::string>> paths(kExports, Result<std::string>(fail("not run")));
  std::vector<std::thread> threads;
  for (int i = 0; i < kExports; ++i) {
    threads.emplace_back(
        [&, i] { paths[i] = save("PTV-3 Bericht.doc", "Bericht " + std::to_string(i)); });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> written;
  for (int i = 0; i < kExports; ++i) {
    ASSERT_TRUE(paths[i]) << paths[i].error();
    EXPECT_EQ(read_text(*paths[i]), "Bericht " + std::to_string(i));
    written.insert(fs::path(*paths[i]).filename().string());
  }
  std::set<std::string> expected = {"PTV-3 Bericht.doc"};
  for (int n = 2; n <= kExports; ++n)
    expected.insert("PTV-3 Bericht (" + std::to_string(n) + ").doc");
  EXPECT_EQ(written, expected);
  EXPECT_EQ(listing(downloads()).size(), std::size_t(kExports));
}

// Told "saved", the user relies on the file; a folder that cannot be flushed fails the export
// and leaves nothing behind, as it fails the workspace's save.
TEST_F(Exports, AFolderThatCannotBeFlushedFailsTheExport) {
  fs::create_directories(downloads());
  g_fail_folder_flush = true;
  auto answer = save("Bericht.doc", "Text");
  g_fail_folder_flush = false;
  EXPECT_EQ(answer ? "<written " + *answer + ">" : answer.error(),
            "Datei konnte nicht gespeichert werden (existiert sie bereits?): " +
                std::string(std::strerror(EIO)));
  EXPECT_TRUE(listing(downloads()).empty());
}

TEST_F(Exports, ConsentFormTakesTheFirstFreeName) {
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    auto answer = client.call("download_consent_docx");
    ASSERT_TRUE(answer) << answer.error();
    paths.push_back(fs::path(answer->get<std::string>()).filename().string());
  }
  EXPECT_EQ(paths,
            (std::vector<std::string>{"Einwilligung-tavrino.docx", "Einwilligung-tavrino (2).docx",
                                      "Einwilligung-tavrino (3).docx"}));
  // Anything of that name counts as taken, a folder too; nothing existing is touched.
  fs::remove(downloads() / "Einwilligung-tavrino (2).docx");
  fs::create_directory(downloads() / "Einwilligung-tavrino (2).docx");
  auto next = client.call("download_consent_docx");
  ASSERT_TRUE(next);
  EXPECT_EQ(fs::path(next->get<std::string>()).filename(), "Einwilligung-tavrino (4).docx");
  EXPECT_EQ(
      listing(downloads()),
      (std::vector<std::string>{"Einwilligung-tavrino (2).docx", "Einwilligung-tavrino (3).docx",
                                "Einwilligung-tavrino (4).docx", "Einwilligung-tavrino.docx"}));
}

// Two consent downloads at the same moment each keep their own file.
TEST_F(Exports, SimultaneousConsentDownloadsEachKeepTheirFile) {
  constexpr int kDownloads = 8;
  std::vector<std::string> names(kDownloads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kDownloads; ++i) {
    threads.emplace_back([&, i] {
      auto answer = client.call("download_consent_docx");
      names[i] = answer ? fs::path(answer->get<std::string>()).filename().string()
                        : "<failed " + answer.error() + ">";
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> expected = {"Einwilligung-tavrino.docx"};
  for (int n = 2; n <= kDownloads; ++n)
    expected.insert("Einwilligung-tavrino (" + std::to_string(n) + ").docx");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
  EXPECT_EQ(listing(downloads()).size(), std::size_t(kDownloads));
}

TEST_F(Exports, ConsentFormReadsBackWithAnIndependentReader) {
  auto answer = client.call("download_consent_docx");
  ASSERT_TRUE(answer) << answer.error();
  ChildOptions options;
  options.argv = {"/usr/bin/python3", CHECK_DOCX_SCRIPT, answer->get<std::string>()};
  options.out = Stdio::kPipe;
  options.err = Stdio::kPipe;
  auto reader = ChildProcess::start(options);
  ASSERT_TRUE(reader) << reader.error();
  const std::string out = read_all(reader->take_stdout());
  const std::string err = read_all(reader->take_stderr());
  EXPECT_TRUE(reader->wait().success()) << err;
  EXPECT_EQ(out, "ok\n") << err;
}

// Every entry's DOS date and time fields read as UTC whatever the local time zone.
TEST(ConsentDocx, EntryTimesAreUtcInEveryTimeZone) {
  const char* saved = std::getenv("TZ");
  const std::string saved_tz = saved ? saved : "";
  const long long stamp = 1'781'000'000;  // 2026-06-09 10:13:20 UTC, summer time in Europe
  struct tm utc {};
  const time_t stamp_time = stamp;
  ASSERT_NE(::gmtime_r(&stamp_time, &utc), nullptr);
  const unsigned want_time = (utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2);
  const unsigned want_date = ((utc.tm_year - 80) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday;
  for (const char* zone :
       {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "PST8PDT,M3.2.0,M11.1.0", "ABC-9"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    char name[] = "/tmp/consent-XXXXXX";
    UniqueFd fd(::mkstemp(name));
    ASSERT_TRUE(fd.valid());
    ::unlink(name);
    ASSERT_TRUE(write_consent_docx(fd.get(), stamp)) << zone;
    ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
    const std::string zip = read_all(std::move(fd));
    // Each local file header: "PK\3\4", then the time at offset 10 and the date at 12.
    int headers = 0;
    for (std::size_t at = zip.find("PK\3\4"); at != std::string::npos;
         at = zip.find("PK\3\4", at + 4)) {
      auto u16 = [&](std::size_t k) {
        return static_cast<unsigned>(static_cast<unsigned char>(zip[at + k])) |
               static_cast<unsigned>(static_cast<unsigned char>(zip[at + k + 1])) << 8;
      };
      EXPECT_EQ(u16(10), want_time) << zone;
      EXPECT_EQ(u16(12), want_date) << zone;
      ++headers;
    }
    EXPECT_EQ(headers, 3) << zone;
  }
  if (saved) {
    ::setenv("TZ", saved_tz.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(ConsentXml, EscapesEachSpecialCharacterExactlyOnce) {
  struct Case {
    std::string text, escaped;
  };
  const Case cases[] = {
      {"A & B", "A &amp; B"},
      {"&amp;", "&amp;amp;"},
      {"<w:t>", "&lt;w:t&gt;"},
      {"\"Zitat\" und 'Zitat'", "&quot;Zitat&quot; und &apos;Zitat&apos;"},
      {"Grüße", "Grüße"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_xml_text(c.text), c.escaped);
}

}  // namespace
}  // namespace tavrino::testing
