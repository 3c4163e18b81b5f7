// Starting a program on a pseudo-terminal for pcweb.
#include "pcweb/sessions/pty_program.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace pcweb {

namespace {

constexpr int kCannotRun = 127;

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void write_text(int fd, const char* text) {
  if (write(fd, text, std::strlen(text)) < 0) {
    // Nobody to tell: the program's end says enough.
  }
}

// In the child, after forkpty: the pty is already its terminal on 0, 1, 2.
[[noreturn]] void run_child(const char* binary, const char* dir, char* const* env, int events) {
  // Signal handling is the program's own: nothing ignored, nothing blocked.
  for (const int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGTERM, SIGQUIT}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The events pipe's end, on the descriptor the program is told of.
  unsigned first_closed = 3U;
  if (events >= 0) {
    if (events == kEventsFd ? fcntl(events, F_SETFD, 0) != 0 : dup2(events, kEventsFd) != kEventsFd) {
      write_text(STDERR_FILENO, "pcweb: no events pipe\r\n");
      _exit(kCannotRun);
    }
    first_closed = kEventsFd + 1;
  }
  // The server's sockets and the other sessions' ptys stay with the server.
  syscall(SYS_close_range, first_closed, ~0U, 0U);
  if (chdir(dir) != 0) {
    write_text(STDERR_FILENO, "pcweb: no working directory\r\n");
    _exit(kCannotRun);
  }
  char* const argv[] = {const_cast<char*>(binary), nullptr};
  execve(binary, argv, env);
  write_text(STDERR_FILENO, "pcweb: the program cannot be started\r\n");
  _exit(kCannotRun);
}

}  // namespace

PtyProgram start_program(const std::filesystem::path& binary, const std::filesystem::path& dir, int cols,
                         int rows, const ProgramHost& host) {
  // A terminal as a new xterm has it; the program's side speaks CP852, so no IUTF8.
  termios settings{};
  settings.c_iflag = ICRNL | IXON | IMAXBEL;
  settings.c_oflag = OPOST | ONLCR;
  settings.c_cflag = CS8 | CREAD;
  settings.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
  const std::array<std::pair<int, cc_t>, 11> control = {{{VINTR, 3},
                                                         {VQUIT, 28},
                                                         {VERASE, 127},
                                                         {VKILL, 21},
                                                         {VEOF, 4},
                                                         {VSTART, 17},
                                                         {VSTOP, 19},
                                                         {VSUSP, 26},
                                                         {VWERASE, 23},
                                                         {VLNEXT, 22},
                                                         {VMIN, 1}}};
  for (const auto& [index, value] : control) settings.c_cc[index] = value;
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(cols);
  size.ws_row = static_cast<unsigned short>(rows);

  // Everything the child needs is made before the fork.
  std::vector<std::string> env_strings = {"TERM=xterm-256color", "PATH=/usr/local/bin:/usr/bin:/bin",
                                          "LANG=C"};
  if (const char* home = std::getenv("HOME")) env_strings.push_back(std::string("HOME=") + home);
  env_strings.insert(env_strings.end(), host.env.begin(), host.env.end());
  std::vector<char*> env;
  env.reserve(env_strings.size() + 1);
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  const std::string binary_path = binary.string();
  const std::string dir_path = dir.string();

  // The program writes the events, the server reads them without waiting.
  int events[2] = {-1, -1};
  if (host.events && pipe2(events, O_CLOEXEC) != 0) throw_errno("pipe2");
  const auto close_events = [&events] {
    for (int& fd : events) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  };
  // A server started without a standard input has 0 free: the pipe must not
  // sit where the child's terminal goes.
  for (int& fd : events) {
    if (fd < 0 || fd > STDERR_FILENO) continue;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    fd = moved;
    if (moved < 0) {
      const int err = errno;
      close_events();
      errno = err;
      throw_errno("fcntl");
    }
  }

  // No handler of the server's runs in the child between fork and exec.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  PtyProgram p;
  p.pid = forkpty(&p.master, nullptr, &settings, &size);
  if (p.pid == 0) run_child(binary_path.c_str(), dir_path.c_str(), env.data(), events[1]);
  const int fork_errno = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = fork_errno;
  if (p.pid < 0) {
    close_events();
    throw_errno("forkpty");
  }
  if (events[1] >= 0) close(events[1]);
  events[1] = -1;
  if (fcntl(p.master, F_SETFD, FD_CLOEXEC) != 0 ||
      fcntl(p.master, F_SETFL, fcntl(p.master, F_GETFL) | O_NONBLOCK) != 0 ||
      (events[0] >= 0 && fcntl(events[0], F_SETFL, fcntl(events[0], F_GETFL) | O_NONBLOCK) != 0)) {
    const int err = errno;
    signal_program(p.pid, SIGKILL);
    close(p.master);
    close_events();
    while (waitpid(p.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = err;
    throw_errno("fcntl");
  }
  p.events = events[0];
  return p;
}

bool set_window_size(int master, int cols, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(cols);
  size.ws_row = static_cast<unsigned short>(rows);
  return ioctl(master, TIOCSWINSZ, &size) == 0;
}

void signal_program(pid_t pid, int sig) {
  if (pid <= 0) return;
  if (kill(-pid, sig) != 0) kill(pid, sig);
}

int exit_code(int wait_status) {
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return WEXITSTATUS(wait_status);
}

std::filesystem::path make_work_dir(const std::string& program) {
  std::filesystem::path base = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/') base = tmp;
  std::string pattern = (base / ("pcweb-" + program + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw_errno("mkdtemp");
  return pattern;
}

}  // namespace pcweb
