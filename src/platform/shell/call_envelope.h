#pragma once
// The envelope of one page call, {"cmd": NAME, "args": ARGS}, taken apart into the command's
// name and its argument text. Free of GTK and WebKit, so tests and the fuzz harness can drive it.

#include <string>
#include <utility>

#include "core/result.h"

namespace tavrino::platform {

// Any envelope may hold a password, whatever its command's name or the order of its keys:
// every copy made on the way is wiped, and so is every byte of `text` not handed on in the
// answer. ARGS goes on as it was sent, however deep it nests: the router's reader checks it on
// its own and names what it refuses. An envelope without ARGS has no arguments ("{}").
Result<std::pair<std::string, std::string>> split_envelope(std::string text);

}  // namespace tavrino::platform
