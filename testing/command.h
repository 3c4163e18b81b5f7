// Runs a program that is not interactive to its end, its output captured,
// under a deadline: for tests of command-line tools.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace pty_test {

struct CommandRun {
  std::vector<std::string> argv;      // argv[0] is looked up in PATH
  std::string cwd = {};               // empty: the test's own
  std::vector<std::string> env = {};  // extra NAME=VALUE, overriding the inherited ones
  std::chrono::milliseconds deadline{10000};
};

struct CommandResult {
  int status = -1;  // exit status 0-255, 128 + signal when killed
  bool timed_out = false;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the command with standard input from /dev/null, in a process group of
// its own; at the deadline, or once it has ended, whatever is left of the
// group is killed.
CommandResult run_command(const CommandRun& run);

}  // namespace pty_test
