#pragma once
// Looking into other processes of a test: their descendants and their memory.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrino::testing {

// The text of /proc/<pid>/<file>; empty when the process is gone or ends while it is read.
std::string proc_text(pid_t pid, const std::string& file);

// How often `needle` occurs in the process's writable memory (heap, stacks, data), read
// through /proc/<pid>/maps and /proc/<pid>/mem; -1 when the memory cannot be opened.
int occurrences_in_memory(pid_t pid, const std::string& needle);

// Every process below `ancestor`, children first.
std::vector<pid_t> descendants_of(pid_t ancestor);

// The living descendants of `ancestor` whose command name starts with `name`, and the first.
std::vector<pid_t> descendants_named(pid_t ancestor, const std::string& name);
std::optional<pid_t> descendant_named(pid_t ancestor, const std::string& name);

}  // namespace tavrino::testing
