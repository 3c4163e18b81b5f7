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
[[noreturn]] void run_child(const char* binary, const char* dir, char* const* env) {
  // Signal handling is the program's own: nothing ignored, nothing blocked.
  for (const int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGTERM, SIGQUIT}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The server's sockets and the other sessions' ptys stay with the server.
  syscall(SYS_close_range, 3U, ~0U, 0U);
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
                         int rows) {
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
  std::vector<char*> env;
  env.reserve(env_strings.size() + 1);
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  const std::string binary_path = binary.string();
  const std::string dir_path = dir.string();

  // No handler of the server's runs in the child between fork and exec.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  PtyProgram p;
  p.pid = forkpty(&p.master, nullptr, &settings, &size);
  if (p.pid == 0) run_child(binary_path.c_str(), dir_path.c_str(), env.data());
  const int fork_errno = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = fork_errno;
  if (p.pid < 0) throw_errno("forkpty");
  if (fcntl(p.master, F_SETFD, FD_CLOEXEC) != 0 ||
      fcntl(p.master, F_SETFL, fcntl(p.master, F_GETFL) | O_NONBLOCK) != 0) {
    const int err = errno;
    signal_program(p.pid, SIGKILL);
    close(p.master);
    while (waitpid(p.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = err;
    throw_errno("fcntl");
  }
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
