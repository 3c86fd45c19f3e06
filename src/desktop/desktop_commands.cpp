/*
 * Opens the local audio folder in the desktop's file manager: the folder is created private, the
 * opener program is found along PATH, and it is started as a child that a detached thread reaps.
 */
#include "desktop/desktop_commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "core/child_process.h"
#include "core/folders.h"
#include "core/json_text.h"

namespace tavrino::commands {
namespace fs = std::filesystem;

namespace {

constexpr const char* kOpenerProgram = "xdg-open";

// The first executable of that name along PATH, as a shell would find it.
Result<fs::path> find_on_path(std::string_view program) {
  const char* search = std::getenv("PATH");
  std::string_view folders = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    std::size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    fs::path candidate =
        fs::path(folder.empty() ? "." : std::string(folder)) / std::string(program);
    // A directory can pass the execute check, so it is skipped explicitly.
    if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return fail(std::strerror(ENOENT));
}

}  // namespace

CommandAnswer open_audio_folder(CommandContext& context, const CommandArgs&) {
  auto data = context.app.app_data_folder();
  if (!data) return fail("Local audio directory could not be determined: " + data.error());
  const fs::path folder = *data / "audio";
  // Mode 0700 also brings an existing folder to 0700 and refuses one that is a symbolic link.
  if (auto made = create_folder(folder, 0700); !made)
    return fail("Local audio directory could not be created: " + made.error());
  auto program = find_on_path(kOpenerProgram);
  if (!program) return fail("Finder could not be opened: " + program.error());
  ChildOptions options;
  options.argv = {program->string(), folder.string()};
  // The opener shares this process's standard streams; nothing is captured.
  options.in = options.out = options.err = Stdio::kInherit;
  auto child = ChildProcess::start(options);
  if (!child) return fail("Finder could not be opened: " + child.error());
  // Not waited for by the command; a thread of its own reaps the opener when it ends.
  std::thread([opener = std::move(*child)]() mutable { opener.wait(); }).detach();
  // The command answers null once the opener has started, whatever the opener does afterwards.
  return json_null_text();
}

}  // namespace tavrino::commands
