/*
 * Builds the engine program folder from the resource folder, "binaries", "linux" and a processor
 * word fixed at compile time.
 */
#include "core/app_handle.h"

namespace tavrino {

const char* architecture_word() {
#if defined(__aarch64__)
  return "aarch64";
#elif defined(__x86_64__)
  return "x86_64";
#else
#error "unsupported processor"
#endif
}

std::filesystem::path AppHandle::engine_folder() const {
  return resource_folder() / "binaries" / "linux" / architecture_word();
}

}  // namespace tavrino
