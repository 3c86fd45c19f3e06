#pragma once
// The page's command permissions: for each command an "allow-" and a "deny-" permission, and
// one capability that grants the window `main` every "allow-" permission plus listening to and
// unlistening from events. Nothing else is granted.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tavrino {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kCapabilityName = "main-window-least-privilege";

// "allow-vault-status" for `vault_status`.
std::string permission_name(std::string_view prefix, std::string_view command);
// Every permission of the manifest, "allow-" and "deny-" for each command.
std::vector<std::string> permission_manifest();
// The capability's grants: every "allow-" permission, "event:allow-listen",
// "event:allow-unlisten".
const std::vector<std::string>& capability_grants();
// Refuses a command the window is not granted: "Command " + name + " not allowed by ACL".
Result<void> check_command_permission(std::string_view window, std::string_view command);
bool event_listening_allowed(std::string_view window);

}  // namespace tavrino
