#pragma once
// The program's start-up: assembles the back end and the desktop shell in a fixed order and
// runs the event loop until the last window closes.

#include <string>
#include <vector>

#include "core/result.h"
#include "platform/shell/desktop_shell.h"

namespace tavrino {

inline constexpr const char* kProductName = "Tavrino Lokal";
inline constexpr const char* kProductVersion = "1.0.2";

// The static application context: what the shell reads once at start. Nothing in it changes
// at run time and nothing in it is read from a file.
struct AppContext {
  platform::ShellConfig shell;
  std::vector<std::string> permission_manifest;
  std::vector<std::string> capability_grants;
};

// The page's content security policy, one line of directives joined by "; ".
std::string content_security_policy();
// Builds the context from the compiled-in tables; fails with the cause when one is unusable.
Result<AppContext> build_app_context();

// Never returns: the process ends with the event loop, or with the status of a failed start.
[[noreturn]] void run();

}  // namespace tavrino
