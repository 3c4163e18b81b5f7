// One program in a pseudo-terminal of its own: started in a given
// directory with a clean environment, resized, hung up, and its end read.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pcweb {

struct PtyProgram {
  pid_t pid = -1;   // leads its own session; the pty is its controlling terminal
  int master = -1;  // our side of the pty: non-blocking, close-on-exec
  int events = -1;  // our end of the events pipe, when asked for: the same
};

// What a program hears from its host besides its terminal: variables of its
// own, and a pipe on which it tells its events (quiz(1): QUIZ_EVENTS_FD),
// which it finds on kEventsFd.
struct ProgramHost {
  std::vector<std::string> env;  // NAME=VALUE
  bool events = false;
};
constexpr int kEventsFd = 3;

// Starts the binary in dir on a new pty of cols x rows. Throws
// std::system_error when there is no pty, no pipe or no process; a binary
// that cannot run ends at once with status 127 and says why on its screen.
PtyProgram start_program(const std::filesystem::path& binary, const std::filesystem::path& dir, int cols,
                         int rows, const ProgramHost& host = {});

// Sets the window size; the program gets SIGWINCH.
bool set_window_size(int master, int cols, int rows);

// Sends a signal to the program's process group, or to the program alone
// when it has left it.
void signal_program(pid_t pid, int sig);

// The exit status as a shell gives it: 0-255, or 128 + the signal.
int exit_code(int wait_status);

// A fresh, private directory for one run, under $TMPDIR or /tmp. Throws
// std::system_error when none can be made.
std::filesystem::path make_work_dir(const std::string& program);

}  // namespace pcweb
