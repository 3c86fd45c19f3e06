#include "exports/export_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/clock_file.h"
#include "core/folders.h"
#include "core/json_text.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "exports/consent_docx.h"

namespace tavrino::commands {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxExportBytes = 10'485'760;
constexpr const char* kConsentStem = "Einwilligung-tavrino";
// A name holds at most 255 bytes on the file systems a Downloads folder lives on; a longer one
// fails with "File name too long" however short the path.
constexpr std::size_t kNameMaxBytes = 255;
// A suffix longer than this is no file type but part of the title.
constexpr std::size_t kSuffixMaxBytes = 16;

std::string errno_text() { return std::strerror(errno); }

// Only the last component counts: leading folders, ".." and an absolute start are dropped.
Result<std::string> export_name(std::string_view filename) {
  // A NUL would cut the name short at the system call, so another name would be written.
  if (filename.find('\0') != std::string_view::npos) return fail("Ungültiger Dateiname.");
  std::string_view last;
  std::size_t start = 0;
  while (start <= filename.size()) {
    std::size_t slash = filename.find('/', start);
    if (slash == std::string_view::npos) slash = filename.size();
    std::string_view part = filename.substr(start, slash - start);
    if (!part.empty() && part != ".") last = part;
    start = slash + 1;
  }
  if (last.empty() || last == "..") return fail("Ungültiger Dateiname.");
  return std::string(last);
}

// Bytes of the longest start of `text` within `limit` bytes that ends between two characters.
std::size_t whole_characters(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  while (at < text.size()) {
    // A byte that starts no character is cut like a character of its own.
    const std::size_t length = std::max<std::size_t>(1, utf8_sequence_length(text, at));
    if (at + length > limit) break;
    at += length;
  }
  return at;
}

// A title made into a name may be longer than a name can be: the end of the title goes, by
// bytes and whole characters, so that the suffix (".doc") still tells the file's type.
std::string fitted_name(std::string_view name, std::size_t limit) {
  if (name.size() <= limit) return std::string(name);
  const std::size_t dot = name.rfind('.');
  const bool has_suffix =
      dot != std::string_view::npos && dot > 0 && name.size() - dot <= kSuffixMaxBytes;
  const std::string_view suffix = has_suffix ? name.substr(dot) : std::string_view();
  const std::string_view stem = name.substr(0, name.size() - suffix.size());
  return std::string(stem.substr(0, whole_characters(stem, limit - suffix.size()))) +
         std::string(suffix);
}

// "." + name + "." + clock + ".tmp", with as much of the name as fits in one name.
std::string temporary_name(std::string_view name, std::int64_t now) {
  const std::string tail = "." + std::to_string(now) + ".tmp";
  const std::size_t room = kNameMaxBytes - 1 - tail.size();
  return "." + std::string(name.substr(0, whole_characters(name, room))) + tail;
}

Result<fs::path> prepared_downloads_folder(const AppHandle& app) {
  auto folder = app.downloads_folder();
  if (!folder) return fail("Download-Ordner konnte nicht bestimmt werden: " + folder.error());
  if (auto made = create_folder(*folder); !made) {
    return fail("Download-Ordner konnte nicht erstellt werden: " + made.error());
  }
  return *folder;
}

Result<std::int64_t> clock_nanoseconds(const char* lead_in) {
  std::int64_t now = unix_time_ns();
  if (now < 0) return fail(std::string(lead_in) + "the system clock is set before 1970");
  return now;
}

UniqueFd create_new_file(const fs::path& path) {
  return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
}

bool name_taken(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

fs::path free_consent_path(const fs::path& folder) {
  fs::path candidate = folder / (std::string(kConsentStem) + ".docx");
  for (int n = 2; name_taken(candidate); ++n) {
    candidate = folder / (std::string(kConsentStem) + " (" + std::to_string(n) + ").docx");
  }
  return candidate;
}

}  // namespace

CommandAnswer save_export(CommandContext& context, const CommandArgs& args) {
  auto content = args.string("content");
  if (!content) return content.failure();
  if (content->size() > kMaxExportBytes) return fail("Export exceeds the 10 MB limit.");
  auto filename = args.string("filename");
  if (!filename) return filename.failure();
  auto last = export_name(*filename);
  if (!last) return last.failure();
  const std::string name = fitted_name(*last, kNameMaxBytes);
  auto folder = prepared_downloads_folder(context.app);
  if (!folder) return folder.failure();
  auto now = clock_nanoseconds("Local clock could not be read: ");
  if (!now) return now.failure();

  constexpr const char* kSaveFailed =
      "Datei konnte nicht gespeichert werden (existiert sie bereits?): ";
  const fs::path temporary = *folder / temporary_name(name, *now);
  const fs::path target = *folder / name;
  UniqueFd fd = create_new_file(temporary);
  if (!fd.valid()) return fail(kSaveFailed + errno_text());
  auto written = write_all_fd(
      fd.get(), {reinterpret_cast<const std::uint8_t*>(content->data()), content->size()});
  if (!written) {
    fd.reset();
    ::unlink(temporary.c_str());
    return fail("Datei konnte nicht geschrieben werden: " + written.error());
  }
  fd.reset();
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    std::string cause = errno_text();
    ::unlink(temporary.c_str());
    return fail(kSaveFailed + cause);
  }
  return json_string_text(target.string());
}

CommandAnswer download_consent_docx(CommandContext& context, const CommandArgs&) {
  auto folder = prepared_downloads_folder(context.app);
  if (!folder) return folder.failure();
  const fs::path target = free_consent_path(*folder);
  auto now = clock_nanoseconds("Lokale Uhr konnte nicht gelesen werden: ");
  if (!now) return now.failure();
  const fs::path temporary =
      *folder / ("." + std::string(kConsentStem) + "." + std::to_string(*now) + ".tmp");
  UniqueFd fd = create_new_file(temporary);
  if (!fd.valid())
    return fail("Temporäre DOCX-Datei konnte nicht erstellt werden: " + errno_text());
  auto written = write_consent_docx(fd.get(), *now / 1'000'000'000);
  fd.reset();
  if (!written) {
    ::unlink(temporary.c_str());
    return fail("DOCX konnte nicht erstellt werden: " + written.error());
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    std::string cause = errno_text();
    ::unlink(temporary.c_str());
    return fail("DOCX konnte nicht gespeichert werden: " + cause);
  }
  return json_string_text(target.string());
}

}  // namespace tavrino::commands
