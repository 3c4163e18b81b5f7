// Command-line programs run to their end with their output captured.
#include "testing/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace pty_test {

namespace {

using Clock = std::chrono::steady_clock;

// Reads what the pipe holds; false once it is closed.
bool read_some(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
  // End of file gives n == 0 and so false. An interrupted or not-ready read counts as still open,
  // so the caller polls again; any other error ends the reading like a close.
  return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}

}  // namespace

CommandResult run_command(const CommandRun& run) {
  int out[2];
  int err[2];
  // dup2 clears close-on-exec on its copies, so the program keeps its standard streams but not
  // these descriptors.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<char*> argv;
  argv.reserve(run.argv.size() + 1);
  for (const std::string& a : run.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setpgid(0, 0);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
    for (const std::string& e : run.env) putenv(const_cast<char*>(e.c_str()));
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // Set on both sides of the fork, since either process may run first: the group must exist before
  // kill(-pid, ...) aims at it.
  setpgid(pid, pid);
  // While the parent held these write ends, the pipes would never report end of file.
  close(out[1]);
  close(err[1]);

  CommandResult result;
  const auto give_up = Clock::now() + run.deadline;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  bool open[2] = {true, true};
  int wait_status = 0;
  bool ended = false;
  while (!ended || open[0] || open[1]) {
    if (!ended && waitpid(pid, &wait_status, WNOHANG) == pid) ended = true;
    if (!ended && Clock::now() >= give_up) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      ended = true;
    }
    // poll skips negative descriptors, so a pipe already at its end no longer wakes the loop at
    // once.
    for (int i = 0; i < 2; ++i) fds[i].fd = open[i] ? (i == 0 ? out[0] : err[0]) : -1;
    // Once the program has ended, its output is all in the pipes: a child
    // it left behind must not hold the reading up.
    const int ready = poll(fds, 2, ended ? 0 : 20);
    // Nothing ready after the end means the pipes are drained; before it, the 20 ms wait only
    // paces the next look at the child and the clock.
    if (ready <= 0) {
      if (ended) break;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (open[i] && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
        open[i] = read_some(fds[i].fd, i == 0 ? result.out : result.err);
      }
    }
  }
  kill(-pid, SIGKILL);
  close(out[0]);
  close(err[0]);
  // SIGKILL at the deadline, signal 9, gives 128 + 9 = 137.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

}  // namespace pty_test
