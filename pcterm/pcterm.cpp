// pcterm PROGRAM [ARGS...]: runs a program that speaks code page 852 in a
// pseudo-terminal of its own, on a terminal that speaks the locale's
// character set (UTF-8, an 8-bit set such as ISO-8859-2, or ASCII).
//
// The program's output is translated to that set (cp852::OutputTranslator)
// and what the user types to CP852 (cp852::InputTranslator). The inner terminal
// keeps the outer one's size, signals meant for the program reach it, the
// outer terminal gets its settings back at every end, and pcterm ends as the
// program did: with its exit status, or by its signal.
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "pcterm/cp852_translate.h"

namespace {

// Exit statuses of pcterm's own failures, as env(1) and nohup(1) have them,
// so that they are told apart from the program's own statuses.
constexpr int kOwnFailure = 125;
constexpr int kCannotRun = 126;
constexpr int kNotFound = 127;

// Typed bytes held while the program is not reading; beyond this the user's
// terminal is left to hold them.
constexpr std::size_t kInputBacklog = 64 * 1024;

// Signals that pcterm passes on to the program instead of ending by them.
constexpr std::array kPassedOn = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// After the input has ended, how often the program's unread input is
// looked at, and how long pcterm waits for it to be read before it hangs
// the program up all the same: a program in cooked mode (whose half-typed
// line cannot be seen) or one that has stopped reading.
using Clock = std::chrono::steady_clock;
constexpr int kDrainPollMs = 10;
// A program that has taken its last key still has to act on it: the queue
// must have stayed empty, and the program quiet, this long.
constexpr auto kDrainQuiet = std::chrono::milliseconds(100);
constexpr auto kCookedGrace = std::chrono::seconds(2);
constexpr auto kStalledInput = std::chrono::seconds(10);

// Sent when a program was ended by a signal and so could not undo its
// modes: mouse reporting off (every form), the cursor shown, colours reset.
constexpr std::string_view kModesReset = "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?25h\x1b[0m";
// Cancels an escape sequence that the program left unfinished.
constexpr std::string_view kCancel = "\x18";

// The program's side of the pty, opened while pcterm waits for the program
// to read the last of its input.
struct Drain {
  int slave = -1;
  Clock::time_point last_change{};
  Clock::time_point last_output{};
  int queued = -1;
};

struct Adapter {
  bool outer_is_terminal = false;
  termios outer_settings{};  // as found at start
  int master = -1;
  pid_t child = -1;
  bool child_ended = false;
  int child_wait_status = 0;
  bool master_open = true;  // the program's side of the pty is still open
  bool input_open = true;   // the user's terminal still gives input
  bool hang_up = false;     // input has ended: hang the program up once it has it all
  bool output_open = true;  // the user's terminal still takes output
  std::string to_child;     // translated input not yet taken by the pty
  Drain drain;
  cp852::OutputTranslator output;
  cp852::InputTranslator input;
};

// Written by the signal handlers, read by the main loop.
int signal_pipe[2] = {-1, -1};

// What restore_outer_terminal() puts back; set once raw mode is on.
bool outer_raw = false;
termios outer_restore{};

void restore_outer_terminal() {
  if (!outer_raw) return;
  outer_raw = false;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &outer_restore);
}

[[noreturn]] void fail(std::string_view what) {
  const int err = errno;
  restore_outer_terminal();
  std::fprintf(stderr, "pcterm: %.*s: %s\n", static_cast<int>(what.size()), what.data(), std::strerror(err));
  std::exit(kOwnFailure);
}

void note_signal(int sig) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(sig);
  if (write(signal_pipe[1], &byte, 1) < 0) {
    // A full pipe already holds enough wake-ups.
  }
  errno = saved;
}

// Signals are turned into bytes on a pipe so that the main loop handles them.
void install_signal_handlers() {
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe");
  struct sigaction sa {};
  sa.sa_handler = note_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kPassedOn) sigaction(sig, &sa, nullptr);
  sigaction(SIGCHLD, &sa, nullptr);
  sigaction(SIGWINCH, &sa, nullptr);
  // A user's terminal that has gone shows as a failed write, not a signal.
  signal(SIGPIPE, SIG_IGN);
}

bool outer_window_size(winsize& ws) {
  return ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0;
}

// In the child: become the session leader of the pty and start the program.
// An exec failure is reported to the parent through error_fd as errno.
[[noreturn]] void start_program(int slave, int error_fd, char** argv) {
  sigset_t none;
  sigemptyset(&none);
  for (int sig : kPassedOn) signal(sig, SIG_DFL);
  signal(SIGCHLD, SIG_DFL);
  signal(SIGWINCH, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int err = 0;
  if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) < 0 || dup2(slave, STDIN_FILENO) < 0 ||
      dup2(slave, STDOUT_FILENO) < 0 || dup2(slave, STDERR_FILENO) < 0) {
    err = errno;
  } else {
    if (slave > STDERR_FILENO) close(slave);
    execvp(argv[0], argv);
    err = errno;
  }
  if (write(error_fd, &err, sizeof err) < 0) {
    // The parent then sees an exec that did not report; nothing more to do.
  }
  _exit(kNotFound);
}

// Opens the pty with the outer terminal's settings and size, and starts the
// program on it. Returns only when the program has been started.
void spawn(Adapter& a, char** argv) {
  termios inner = a.outer_settings;
  inner.c_iflag &= ~static_cast<tcflag_t>(IUTF8);  // the program's side is CP852
  winsize ws{};
  const bool have_size = outer_window_size(ws);
  int slave = -1;
  if (openpty(&a.master, &slave, nullptr, a.outer_is_terminal ? &inner : nullptr,
              have_size ? &ws : nullptr) != 0) {
    fail("openpty");
  }
  int exec_error[2];
  if (pipe2(exec_error, O_CLOEXEC) != 0) fail("pipe");

  // No signal is handled between fork and exec in the child.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  a.child = fork();
  if (a.child == 0) {
    close(a.master);
    close(exec_error[0]);
    start_program(slave, exec_error[1], argv);
  }
  const int fork_errno = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (a.child < 0) {
    errno = fork_errno;
    fail("fork");
  }
  close(slave);
  close(exec_error[1]);

  int err = 0;
  ssize_t n;
  while ((n = read(exec_error[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(exec_error[0]);
  if (n > 0) {
    while (waitpid(a.child, nullptr, 0) < 0 && errno == EINTR) {
    }
    std::fprintf(stderr, "pcterm: cannot run %s: %s\n", argv[0], std::strerror(err));
    std::exit(err == ENOENT ? kNotFound : kCannotRun);
  }
  if (fcntl(a.master, F_SETFL, fcntl(a.master, F_GETFL) | O_NONBLOCK) != 0) fail("fcntl");
}

void enter_raw_mode(Adapter& a) {
  if (!a.outer_is_terminal) return;
  termios raw = a.outer_settings;
  cfmakeraw(&raw);
  outer_restore = a.outer_settings;
  outer_raw = true;
  std::atexit(restore_outer_terminal);
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0) fail("tcsetattr");
}

// The process group in the foreground of the inner terminal: the one a
// signal from the terminal would reach.
void pass_on(const Adapter& a, int sig) {
  const pid_t group = tcgetpgrp(a.master);
  if (group <= 0 || kill(-group, sig) != 0) kill(a.child, sig);
}

void write_outer(Adapter& a, std::string_view bytes) {
  while (a.output_open && !bytes.empty()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      a.output_open = false;  // gone: the program's output is dropped from now on
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void handle_signals(Adapter& a) {
  unsigned char sigs[64];
  ssize_t n;
  while ((n = read(signal_pipe[0], sigs, sizeof sigs)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      const int sig = sigs[i];
      if (sig == SIGCHLD) {
        if (!a.child_ended && waitpid(a.child, &a.child_wait_status, WNOHANG) == a.child) {
          a.child_ended = true;
        }
      } else if (sig == SIGWINCH) {
        winsize ws{};
        if (outer_window_size(ws)) ioctl(a.master, TIOCSWINSZ, &ws);
      } else {
        pass_on(a, sig);
      }
    }
  }
}

void read_program_output(Adapter& a) {
  char buf[4096];
  const ssize_t n = read(a.master, buf, sizeof buf);
  if (n > 0) {
    a.drain.last_output = Clock::now();
    write_outer(a, a.output.translate(std::string_view(buf, static_cast<std::size_t>(n))));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    a.master_open = false;  // EIO: every holder of the program's side has closed it
  }
}

void read_user_input(Adapter& a) {
  char buf[4096];
  const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n > 0) {
    a.to_child += a.input.translate(std::string_view(buf, static_cast<std::size_t>(n)));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    a.input_open = false;
    a.hang_up = true;
  }
}

void write_program_input(Adapter& a) {
  const ssize_t n = write(a.master, a.to_child.data(), a.to_child.size());
  if (n > 0) {
    a.to_child.erase(0, static_cast<std::size_t>(n));
  } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
    a.to_child.clear();
  }
}

void stop_draining(Adapter& a) {
  if (a.drain.slave >= 0) close(a.drain.slave);
  a.drain.slave = -1;
}

// Whether the program has read all the input it was given, or will not:
// its terminal's input queue has been empty for a poll interval (so that
// bytes still on their way into it are not missed), or the wait has run out.
bool input_read(Adapter& a) {
  Drain& d = a.drain;
  const auto now = Clock::now();
  if (d.slave < 0) {
    d.slave = ioctl(a.master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d.slave < 0) return true;  // no way to look: hang up at once, as before
    d.last_change = now;
  }
  int queued = 0;
  termios inner{};
  if (ioctl(d.slave, FIONREAD, &queued) != 0 || tcgetattr(d.slave, &inner) != 0) return true;
  if (queued != d.queued) {
    d.queued = queued;
    d.last_change = now;
  }
  // In cooked mode the queue counts whole lines only: a line still being
  // typed may wait there until the program turns raw mode on.
  const bool cooked = (inner.c_lflag & ICANON) != 0;
  if (queued == 0 && !cooked && now - d.last_change >= kDrainQuiet && now - d.last_output >= kDrainQuiet)
    return true;
  if (queued == 0 && cooked && now - d.last_change >= kCookedGrace) return true;
  return now - d.last_change >= kStalledInput;
}

// Relays both ways until the program has ended and its last output is shown.
void relay(Adapter& a) {
  while (!a.child_ended || a.master_open) {
    // The program's side must close with the program, so that its end shows.
    if (a.child_ended) stop_draining(a);
    const bool draining = a.hang_up && a.to_child.empty() && !a.child_ended;
    std::array<pollfd, 3> fds{};
    fds[0] = {signal_pipe[0], POLLIN, 0};
    fds[1] = {a.master_open ? a.master : -1, static_cast<short>(POLLIN | (a.to_child.empty() ? 0 : POLLOUT)),
              0};
    const bool take_input = a.input_open && a.to_child.size() < kInputBacklog;
    fds[2] = {take_input ? STDIN_FILENO : -1, POLLIN, 0};
    // Once the program has ended, output still held by a process it left
    // behind is not waited for.
    const int timeout = a.child_ended ? 200 : draining ? kDrainPollMs : -1;
    const int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    if (ready == 0 && a.child_ended) break;
    if (fds[0].revents != 0) handle_signals(a);
    if ((fds[1].revents & POLLOUT) != 0) write_program_input(a);
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_program_output(a);
    if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_user_input(a);
    // The user's terminal has gone, or input that is not a terminal has
    // ended: once the program has read what it was given, it is hung up, as
    // a terminal would do, and as the programs do themselves when their
    // input ends.
    if (a.hang_up && a.to_child.empty() && !a.child_ended && input_read(a)) {
      a.hang_up = false;
      stop_draining(a);
      pass_on(a, SIGHUP);
    }
    // The program's side closed before its end was noted: wait for the end.
    if (!a.master_open && !a.child_ended) {
      while (waitpid(a.child, &a.child_wait_status, 0) < 0) {
        if (errno != EINTR) fail("waitpid");
        handle_signals(a);
      }
      a.child_ended = true;
    }
  }
}

// Ends pcterm as the program ended.
[[noreturn]] void end_like_the_program(Adapter& a) {
  if (WIFSIGNALED(a.child_wait_status) && isatty(STDOUT_FILENO) == 1) {
    // A program ended by a signal (SIGKILL, a crash) may have left the
    // mouse reporting on and the cursor hidden.
    if (!a.output.between_sequences()) write_outer(a, kCancel);
    write_outer(a, kModesReset);
  }
  restore_outer_terminal();
  if (WIFSIGNALED(a.child_wait_status)) {
    const int sig = WTERMSIG(a.child_wait_status);
    // The program's core, if any, is the one that matters.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    std::_Exit(128 + sig);
  }
  std::exit(WEXITSTATUS(a.child_wait_status));
}

constexpr const char* kUsage =
    "usage: pcterm PROGRAM [ARGS...]\n"
    "Runs PROGRAM, which reads and writes code page 852 (CP852), in a terminal of its own\n"
    "and translates between it and this terminal, in the locale's character set:\n"
    "UTF-8 shows every character; other sets show what they have, and readable\n"
    "stand-ins (+ - | # : @ . and base letters) for the rest.\n"
    "\n"
    "  --help     show this help and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Exit status: PROGRAM's own; 125 no program or no pseudo-terminal, 126 PROGRAM\n"
    "cannot be run, 127 PROGRAM not found.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "-h" || first == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (first == "--version") {
    std::puts("pcterm (pcconsole) " PCCONSOLE_VERSION);
    return 0;
  }
  int program = 1;
  if (first == "--") ++program;
  if (argc <= program) {
    std::fputs("usage: pcterm PROGRAM [ARGS...]\n", stderr);
    return kOwnFailure;
  }
  // The terminal's character set is the one the locale names.
  std::setlocale(LC_CTYPE, "");
  Adapter a;
  a.output = cp852::OutputTranslator(cp852::Charset::named(nl_langinfo(CODESET)));
  a.input = cp852::InputTranslator(cp852::Charset::named(nl_langinfo(CODESET)));
  a.outer_is_terminal = tcgetattr(STDIN_FILENO, &a.outer_settings) == 0;
  install_signal_handlers();
  spawn(a, argv + program);
  enter_raw_mode(a);
  relay(a);
  end_like_the_program(a);
}
