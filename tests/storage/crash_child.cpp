// Saves the workspace or sets up vaults in a loop until it is killed, printing one line per
// finished call: the crash test kills it at random points and checks what is left on disk.
//
//   storage_crash_child workspace <data folder> <first number>
//   storage_crash_child setup <parent folder>
//   storage_crash_child store <data folder> <first number>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "storage/folder_app.h"
#include "vault/key_derivation.h"

using namespace tavrino;
using namespace tavrino::testing;

namespace {

// Runs one storage command in an endless loop until the process is killed, in one of three modes
// chosen by main. The modes are save_workspace with numbered documents, store_audio with numbered
// recordings, or setup_vault in a new numbered folder each round. say prints one line only after a
// call has returned, so each printed line stands for a finished call. A failed call prints its
// error to stderr and exits with 2.
void say(const std::string& line) {
  std::string text = line + "\n";
  // One write call per line without stdio buffering, so a line is out as soon as its call is
  // reported; a failed write exits with 3.
  if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) std::exit(3);
}

int save_workspace_forever(const std::filesystem::path& data, std::int64_t first) {
  FolderApp app(data);
  Application application(app);
  auto unlocked = call_blocking(application, "unlock_vault", {{"password", kCrashTestPassword}});
  if (!unlocked) {
    std::fprintf(stderr, "%s\n", unlocked.error().c_str());
    return 2;
  }
  for (std::int64_t n = first;; ++n) {
    auto saved =
        call_blocking(application, "save_workspace", {{"workspace", crash_test_document(n)}});
    if (!saved) {
      std::fprintf(stderr, "%s\n", saved.error().c_str());
      return 2;
    }
    say(std::to_string(n));
  }
}

int store_audio_forever(const std::filesystem::path& data, std::int64_t first) {
  FolderApp app(data);
  Application application(app);
  auto unlocked = call_blocking(application, "unlock_vault", {{"password", kCrashTestPassword}});
  if (!unlocked) {
    std::fprintf(stderr, "%s\n", unlocked.error().c_str());
    return 2;
  }
  for (std::int64_t n = first;; ++n) {
    auto stored =
        call_blocking(application, "store_audio",
                      {{"filename", std::to_string(n) + ".wav"}, {"bytes", crash_test_audio(n)}});
    if (!stored) {
      std::fprintf(stderr, "%s\n", stored.error().c_str());
      return 2;
    }
    // The line pairs n with the stored path decoded from the JSON answer.
    say(std::to_string(n) + " " + nlohmann::json::parse(*stored).get<std::string>());
  }
}

int set_up_vaults_forever(const std::filesystem::path& parent) {
  for (int i = 0;; ++i) {
    // Each round sets up a vault in a fresh numbered subfolder of parent.
    FolderApp app(parent / std::to_string(i));
    Application application(app);
    auto recovery = call_blocking(application, "setup_vault", {{"password", kCrashTestPassword}});
    if (!recovery) {
      std::fprintf(stderr, "%s\n", recovery.error().c_str());
      return 2;
    }
    say(std::to_string(i) + " " + nlohmann::json::parse(*recovery).get<std::string>());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A minimal key derivation cost keeps each call short, so many calls finish between kills.
  set_kdf_cost_for_tests(KdfCost{8, 1, 1});
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "workspace" && argc == 4) return save_workspace_forever(argv[2], std::atoll(argv[3]));
  if (mode == "setup" && argc == 3) return set_up_vaults_forever(argv[2]);
  if (mode == "store" && argc == 4) return store_audio_forever(argv[2], std::atoll(argv[3]));
  std::fprintf(stderr,
               "usage: storage_crash_child workspace <folder> <first> | setup <folder> | "
               "store <folder> <first>\n");
  // Exit code 64 for an unknown mode or a wrong argument count.
  return 64;
}
