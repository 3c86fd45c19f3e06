#include "exports/export_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/clock_file.h"
#include "core/file_names.h"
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

// The n-th name offered for `name` when the ones before are taken, as downloads are named:
// "Bericht.doc", "Bericht (2).doc", "Bericht (3).doc"; the title's end makes room for the number.
std::string numbered_name(std::string_view name, std::int64_t n) {
  if (n == 1) return std::string(name);
  const std::string number = " (" + std::to_string(n) + ")";
  const std::string fitted = fitted_file_name(name, kFileNameMaxBytes - number.size());
  const std::string_view suffix = file_suffix(fitted);
  return fitted.substr(0, fitted.size() - suffix.size()) + number + std::string(suffix);
}

// "." + name + "." + clock + ".tmp", with as much of the name as fits in one name.
std::string temporary_name(std::string_view name, std::int64_t now) {
  const std::string tail = "." + std::to_string(now) + ".tmp";
  const std::size_t room = kFileNameMaxBytes - 1 - tail.size();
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

fs::path consent_path(const fs::path& folder, std::int64_t n) {
  const std::string number = n > 1 ? " (" + std::to_string(n) + ")" : "";
  return folder / (std::string(kConsentStem) + number + ".docx");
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
  const std::string name = fitted_file_name(*last, kFileNameMaxBytes);
  auto folder = prepared_downloads_folder(context.app);
  if (!folder) return folder.failure();
  auto now = clock_nanoseconds("Local clock could not be read: ");
  if (!now) return now.failure();

  constexpr const char* kSaveFailed =
      "Datei konnte nicht gespeichert werden (existiert sie bereits?): ";
  const fs::path temporary = *folder / temporary_name(name, *now);
  UniqueFd fd = create_new_file(temporary);
  if (!fd.valid()) return fail(kSaveFailed + errno_text());
  auto written = write_all_fd(
      fd.get(), {reinterpret_cast<const std::uint8_t*>(content->data()), content->size()});
  // Told saved, the user may delete the document it replaces or leave: it must be on the disk.
  if (written && ::fsync(fd.get()) != 0) written = fail(errno_text());
  if (written && ::close(fd.release()) != 0) written = fail(errno_text());
  if (!written) {
    fd.reset();
    ::unlink(temporary.c_str());
    return fail("Datei konnte nicht geschrieben werden: " + written.error());
  }
  // Another patient's export may carry the same title: an existing file is never replaced, the
  // export takes the first free name, and the user is told that one.
  auto number = place_first_free(
      temporary, [&](std::int64_t n) { return *folder / numbered_name(name, n); }, 1);
  if (!number) {
    ::unlink(temporary.c_str());
    return fail(kSaveFailed + number.error());
  }
  return json_string_text((*folder / numbered_name(name, *number)).string());
}

CommandAnswer download_consent_docx(CommandContext& context, const CommandArgs&) {
  auto folder = prepared_downloads_folder(context.app);
  if (!folder) return folder.failure();
  auto now = clock_nanoseconds("Lokale Uhr konnte nicht gelesen werden: ");
  if (!now) return now.failure();
  const fs::path temporary =
      *folder / ("." + std::string(kConsentStem) + "." + std::to_string(*now) + ".tmp");
  UniqueFd fd = create_new_file(temporary);
  if (!fd.valid())
    return fail("Temporäre DOCX-Datei konnte nicht erstellt werden: " + errno_text());
  auto written = write_consent_docx(fd.get(), *now / 1'000'000'000);
  if (written && ::fsync(fd.get()) != 0) written = fail(errno_text());
  if (written && ::close(fd.release()) != 0) written = fail(errno_text());
  fd.reset();
  if (!written) {
    ::unlink(temporary.c_str());
    return fail("DOCX konnte nicht erstellt werden: " + written.error());
  }
  // Two downloads at once must not meet: the name is taken without replacing anything.
  auto number = place_first_free(
      temporary, [&](std::int64_t n) { return consent_path(*folder, n); }, 1);
  if (!number) {
    ::unlink(temporary.c_str());
    return fail("DOCX konnte nicht gespeichert werden: " + number.error());
  }
  return json_string_text(consent_path(*folder, *number).string());
}

}  // namespace tavrino::commands
