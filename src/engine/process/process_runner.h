#pragma once
// Runs one external program to its end under a time limit and hands back all it wrote.

#include <chrono>
#include <string>

#include "core/child_process.h"
#include "core/result.h"

namespace tavrino {

struct ProcessOutput {
  ExitStatus status;         // a failure status is still a successful run; the caller judges it
  std::string stdout_bytes;  // every byte written, unchanged (not decoded, no cap)
  std::string stderr_bytes;
};

// Starts `command` with its standard output and error piped (standard input as the caller set
// it), reads both streams on two threads and polls the child every 250 ms. At the limit the
// child's whole process group is killed, so a grandchild holding a pipe cannot keep the run
// alive. `label` begins every message:
//   label + " konnte nicht gestartet werden: " + cause
//   label + " hat das Zeitlimit von " + minutes + " Minuten überschritten und wurde beendet."
// Blocks the calling thread for the whole run; call it from a task thread only.
Result<ProcessOutput> command_output_with_timeout(ChildOptions command, std::chrono::seconds limit,
                                                  const std::string& label);

// Ends a child (its process group with it); errors are ignored. The caller still waits for it.
void terminate_process_tree(ChildProcess& child);

}  // namespace tavrino
