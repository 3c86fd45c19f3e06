#include "lib/permissions.h"

#include <algorithm>

#include "lib/command_table.h"

namespace tavrino {

std::string permission_name(std::string_view prefix, std::string_view command) {
  std::string name(prefix);
  name += "-";
  for (char c : command) name.push_back(c == '_' ? '-' : c);
  return name;
}

std::vector<std::string> permission_manifest() {
  std::vector<std::string> out;
  for (const auto& spec : command_table()) {
    out.push_back(permission_name("allow", spec.name));
    out.push_back(permission_name("deny", spec.name));
  }
  return out;
}

const std::vector<std::string>& capability_grants() {
  static const std::vector<std::string> grants = [] {
    std::vector<std::string> g;
    for (const auto& spec : command_table()) g.push_back(permission_name("allow", spec.name));
    g.push_back("event:allow-listen");
    g.push_back("event:allow-unlisten");
    return g;
  }();
  return grants;
}

Result<void> check_command_permission(std::string_view window, std::string_view command) {
  // The grant is looked up by the exact command name: "vault-status" must not pass as the
  // permission of `vault_status` merely because both map to the same permission name.
  if (window == kMainWindowLabel && find_command(command) != nullptr) {
    const auto& grants = capability_grants();
    if (std::find(grants.begin(), grants.end(), permission_name("allow", command)) != grants.end()) {
      return {};
    }
  }
  return fail("Command " + std::string(command) + " not allowed by ACL");
}

bool event_listening_allowed(std::string_view window) { return window == kMainWindowLabel; }

}  // namespace tavrino
