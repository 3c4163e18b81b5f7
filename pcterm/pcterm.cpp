// pcterm PROGRAM [ARGS...]: runs a program that speaks code page 852 in a
// pseudo-terminal of its own, on a terminal that speaks the locale's
// character set (UTF-8, an 8-bit set such as ISO-8859-2, or ASCII).
//
// The program's output is translated to that set (cp852::OutputTranslator)
// and what the user types to CP852 (cp852::InputTranslator). The inner terminal
// keeps the outer one's size, signals meant for the program reach it, the
// outer terminal gets its settings back at every end, and pcterm ends as the
// program did: with its exit status, or by its signal.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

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

// After the input has ended, how often pcterm looks whether the program
// waits for input again (there is no event for it), and how long it waits
// for that before it hangs the program up all the same: a program in cooked
// mode with a half-typed line (which its queue does not count), or one that
// does not read its terminal the ways pcterm can see.
using Clock = std::chrono::steady_clock;
constexpr int kDrainPollMs = 10;
constexpr auto kCookedGrace = std::chrono::seconds(2);
constexpr auto kStalledInput = std::chrono::seconds(10);
// How late past its timeout a timed wait may still be asleep: the kernel's
// timer slack (50 us by default) with room to spare.
constexpr auto kTimerSlack = std::chrono::milliseconds(10);

// Once the program has ended, what its terminal still holds is relayed
// until it has been quiet this long, and no longer than the bound after
// it: a process the program left behind may keep the terminal open, and
// writing, for good.
constexpr int kEndQuietMs = 200;
constexpr auto kEndBound = std::chrono::seconds(1);

// Sent when a program was ended by a signal and so could not undo its
// modes: mouse reporting off (every form), the cursor shown, colours reset.
constexpr std::string_view kModesReset = "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?25h\x1b[0m";
// Cancels an escape sequence that the program left unfinished.
constexpr std::string_view kCancel = "\x18";

// The program's side of the pty, opened while pcterm waits for the program
// to read the last of its input.
struct Drain {
  int slave = -1;
  dev_t terminal = 0;  // the device number of the program's terminal
  Clock::time_point last_change{};
  int queued = -1;
  // When the first wait with a timeout seen since the queue last changed
  // has surely ended; unset while none has been seen.
  std::optional<Clock::time_point> timed_wait_over;
};

struct Adapter {
  bool outer_is_terminal = false;
  termios outer_settings{};  // as found at start
  int master = -1;
  pid_t child = -1;
  bool child_ended = false;
  int child_wait_status = 0;
  bool master_open = true;       // the program's side of the pty is still open
  bool input_open = true;        // the user's terminal still gives input
  bool hang_up = false;          // input has ended: hang the program up once it has it all
  bool output_open = true;       // the user's terminal still takes output
  int output_error = 0;          // why it stopped taking it
  Clock::time_point ended_at{};  // when the program's end was noted
  std::string to_child;          // translated input not yet taken by the pty
  char last_sent = '\n';         // the last byte the pty took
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

// Ends pcterm by a signal, so that its parent sees it ended by that signal
// (a shell reports 128 + the signal's number).
[[noreturn]] void end_by_signal(int sig) {
  restore_outer_terminal();
  // A program's core, if any, is the one that matters.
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

void write_outer(Adapter& a, std::string_view bytes) {
  while (a.output_open && !bytes.empty()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // An output that another process has made non-blocking: wait as a
      // blocking write would.
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      poll(&out, 1, -1);
      continue;
    }
    if (n <= 0) {
      a.output_open = false;  // gone: relay() ends pcterm
      a.output_error = n < 0 ? errno : EIO;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The reader of pcterm's output has gone (a closed pipe, a terminal that
// hung up, a full disk): the program is hung up, as a terminal that goes
// hangs up its programs, and pcterm ends at once, as a writer to a closed
// pipe does, by SIGPIPE (141 in a shell); after another failure with 125
// and the reason. The program is not waited for: whatever it writes now
// could not be shown.
[[noreturn]] void end_without_output(Adapter& a) {
  pass_on(a, SIGHUP);
  if (a.output_error == EPIPE) end_by_signal(SIGPIPE);
  restore_outer_terminal();
  std::fprintf(stderr, "pcterm: writing the output: %s\n", std::strerror(a.output_error));
  std::exit(kOwnFailure);
}

void note_end(Adapter& a, int wait_status) {
  a.child_wait_status = wait_status;
  a.child_ended = true;
  a.ended_at = Clock::now();
}

void handle_signals(Adapter& a) {
  unsigned char sigs[64];
  ssize_t n;
  while ((n = read(signal_pipe[0], sigs, sizeof sigs)) > 0) {
    const std::string_view got(reinterpret_cast<const char*>(sigs), static_cast<std::size_t>(n));
    // The program's end is noted first: a signal that comes with it, or
    // after it, is meant for pcterm itself, which has no program left to
    // pass it on to (a process the program left behind is not it).
    int status = 0;
    if (got.find(static_cast<char>(SIGCHLD)) != std::string_view::npos && !a.child_ended &&
        waitpid(a.child, &status, WNOHANG) == a.child) {
      note_end(a, status);
    }
    for (const char c : got) {
      const int sig = static_cast<unsigned char>(c);
      if (sig == SIGCHLD) continue;
      if (sig == SIGWINCH) {
        winsize ws{};
        if (outer_window_size(ws)) ioctl(a.master, TIOCSWINSZ, &ws);
      } else if (a.child_ended) {
        end_by_signal(sig);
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
    a.last_sent = a.to_child[static_cast<std::size_t>(n) - 1];
    a.to_child.erase(0, static_cast<std::size_t>(n));
  } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
    a.to_child.clear();
  }
}

void stop_draining(Adapter& a) {
  if (a.drain.slave >= 0) close(a.drain.slave);
  a.drain.slave = -1;
}

// What a file under /proc/PID holds; empty when it cannot be read.
std::string proc_file(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[512];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// The process group of a process, from /proc/PID/stat: the fields after
// the parenthesised name are state, parent, group.
pid_t process_group(pid_t pid) {
  const std::string stat = proc_file(pid, "stat");
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 4 >= stat.size()) return -1;
  char* end = nullptr;
  std::strtol(stat.c_str() + name_end + 4, &end, 10);  // past ") S ": the parent
  const long group = std::strtol(end, &end, 10);
  return group > 0 ? static_cast<pid_t>(group) : -1;
}

bool is_terminal(pid_t pid, unsigned long fd, dev_t terminal) {
  struct stat st {};
  const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == terminal;
}

// Reads a process's memory, as its /proc/PID/syscall may be read: by its
// parent or ancestor under the same user.
bool read_memory(pid_t pid, unsigned long address, void* into, std::size_t size) {
  const std::string path = "/proc/" + std::to_string(pid) + "/mem";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = pread(fd, into, size, static_cast<off_t>(address));
  close(fd);
  return n == static_cast<ssize_t>(size);
}

// How a process waits to read its terminal: not at all, until input comes,
// or until input comes or its timeout has passed (timeout).
struct TerminalWait {
  enum class Kind { none, timed, untimed } kind = Kind::none;
  std::chrono::milliseconds timeout{};
};

// A wait's timeout from the process's struct timespec or timeval (the
// call's own copy, which the kernel reads at the start); no address is
// no timeout. One longer than the bound for stalled input counts as that
// bound, which ends the drain first anyway.
template <typename Time>
TerminalWait wait_until(pid_t pid, unsigned long address) {
  if (address == 0) return {TerminalWait::Kind::untimed, {}};
  Time t{};
  if (!read_memory(pid, address, &t, sizeof t)) return {};
  if (t.tv_sec < 0 || t.tv_sec >= std::chrono::seconds(kStalledInput).count())
    return {TerminalWait::Kind::timed, kStalledInput};
  std::chrono::nanoseconds fraction{};
  if constexpr (std::is_same_v<Time, timespec>) {
    fraction = std::chrono::nanoseconds(t.tv_nsec);
  } else {
    fraction = std::chrono::microseconds(t.tv_usec);
  }
  return {TerminalWait::Kind::timed,
          std::chrono::ceil<std::chrono::milliseconds>(std::chrono::seconds(t.tv_sec) + fraction)};
}

// Whether a process is asleep waiting to read the terminal: in read() on it,
// or in poll() or select() with it among the descriptors watched for input;
// and whether that wait has a timeout (a read() has one in non-canonical
// mode with VMIN 0 and VTIME set). /proc/PID/syscall gives the call's number
// and arguments ("running" when the process is not asleep in a call).
TerminalWait waits_on_terminal(pid_t pid, dev_t terminal, const termios& modes) {
  using Kind = TerminalWait::Kind;
  const std::string call = proc_file(pid, "syscall");
  char* end = nullptr;
  const long number = std::strtol(call.c_str(), &end, 10);
  if (end == call.c_str() || *end != ' ') return {};  // "running", or unreadable
  std::array<unsigned long, 5> args{};
  for (unsigned long& arg : args) arg = std::strtoul(end, &end, 16);
  switch (number) {
    case SYS_read:
    case SYS_readv: {
      if (!is_terminal(pid, args[0], terminal)) return {};
      if ((modes.c_lflag & ICANON) == 0 && modes.c_cc[VMIN] == 0 && modes.c_cc[VTIME] != 0)
        return {Kind::timed, std::chrono::milliseconds(100 * modes.c_cc[VTIME])};
      return {Kind::untimed, {}};
    }
#ifdef SYS_poll
    case SYS_poll:
#endif
    case SYS_ppoll: {
      std::array<pollfd, 64> fds{};
      const std::size_t count = std::min<unsigned long>(args[1], fds.size());
      if (!read_memory(pid, args[0], fds.data(), count * sizeof(pollfd))) return {};
      bool watched = false;
      for (std::size_t i = 0; i < count && !watched; ++i) {
        watched = fds[i].fd >= 0 && (fds[i].events & POLLIN) != 0 &&
                  is_terminal(pid, static_cast<unsigned long>(fds[i].fd), terminal);
      }
      if (!watched) return {};
      if (number == SYS_ppoll) return wait_until<timespec>(pid, args[2]);
      // poll()'s timeout is an int of milliseconds, negative for none.
      const auto ms = static_cast<int>(static_cast<unsigned int>(args[2]));
      if (ms < 0) return {Kind::untimed, {}};
      return {Kind::timed, std::chrono::milliseconds(ms)};
    }
#ifdef SYS_select
    case SYS_select:
#endif
    case SYS_pselect6: {
      fd_set watched;
      FD_ZERO(&watched);
      const auto count = std::min<unsigned long>(args[0], FD_SETSIZE);
      if (args[1] == 0 || !read_memory(pid, args[1], &watched, (count + 7) / 8)) return {};
      for (unsigned long fd = 0; fd < count; ++fd) {
        if (FD_ISSET(static_cast<int>(fd), &watched) && is_terminal(pid, fd, terminal)) {
          if (number == SYS_pselect6) return wait_until<timespec>(pid, args[4]);
          return wait_until<timeval>(pid, args[4]);
        }
      }
      return {};
    }
    default: return {};
  }
}

// How a process of the terminal's foreground group (the one a terminal
// lets read) waits to read it. The group's leader and the program itself
// are looked at first; the others (a shell's children) only when neither
// waits.
TerminalWait program_waits_for_input(const Adapter& a, const termios& modes) {
  const pid_t group = tcgetpgrp(a.master);
  if (group <= 0) return {};
  const dev_t terminal = a.drain.terminal;
  if (const TerminalWait w = waits_on_terminal(group, terminal, modes); w.kind != TerminalWait::Kind::none)
    return w;
  if (a.child != group && process_group(a.child) == group) {
    if (const TerminalWait w = waits_on_terminal(a.child, terminal, modes);
        w.kind != TerminalWait::Kind::none)
      return w;
  }
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return {};
  TerminalWait found;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == group || pid == a.child) continue;
    if (process_group(static_cast<pid_t>(pid)) != group) continue;
    found = waits_on_terminal(static_cast<pid_t>(pid), terminal, modes);
    if (found.kind != TerminalWait::Kind::none) break;
  }
  closedir(proc);
  return found;
}

// Whether the program has read all the input it was given and asks for
// more (so that the hang-up is all it can get now), or will not read it.
//
// First the queue: poll() on the program's side of the pty moves bytes still
// on their way through the pty into its queue, so that FIONREAD then counts
// every byte pcterm has written. Then, with nothing queued and nothing more
// to come, a process of the program's that waits to read the terminal
// without a timeout (program_waits_for_input) has taken the last byte and
// done all it had to do with it. No quiet time is waited for.
//
// A wait with a timeout is a program still at work on what it read: the
// console waits so for the rest of a possible escape sequence after an Esc,
// which is a key only once that wait has passed. So pcterm notes when the
// first such wait it sees has surely ended; a program that waits again
// after that, with nothing new queued, has settled its Esc and waits for
// keys on a timer. (A wait broken off by a signal, a size change, and taken
// up again for what is left of its time just as that time runs out would
// look like a new wait.)
//
// The bounds, for what cannot be seen: in cooked mode the queue counts
// whole lines only, and a line without its end (the last byte sent) may wait
// unseen until the program turns raw mode on; a program may read its
// terminal in ways not looked at here, or stop reading.
bool input_read(Adapter& a) {
  Drain& d = a.drain;
  const auto now = Clock::now();
  if (d.slave < 0) {
    d.slave = ioctl(a.master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d.slave < 0) return true;  // no way to look: hang up at once, as before
    struct stat st {};
    if (fstat(d.slave, &st) != 0) return true;
    d.terminal = st.st_rdev;
    d.last_change = now;
  }
  pollfd in{d.slave, POLLIN, 0};
  int queued = 0;
  termios inner{};
  if (poll(&in, 1, 0) < 0 || ioctl(d.slave, FIONREAD, &queued) != 0 || tcgetattr(d.slave, &inner) != 0)
    return true;
  if ((in.revents & POLLIN) != 0 && queued == 0) queued = 1;
  if (queued != d.queued) {
    d.queued = queued;
    d.last_change = now;
    d.timed_wait_over.reset();
  }
  const auto ends_line = [&inner](char c) {
    for (const int i : {VEOF, VEOL, VEOL2}) {
      if (inner.c_cc[i] != _POSIX_VDISABLE && static_cast<cc_t>(c) == inner.c_cc[i]) return true;
    }
    return c == '\n' || c == '\r';
  };
  const bool cooked = (inner.c_lflag & ICANON) != 0;
  const bool half_line = cooked && !ends_line(a.last_sent);
  if (queued == 0 && !half_line) {
    const TerminalWait wait = program_waits_for_input(a, inner);
    if (wait.kind == TerminalWait::Kind::untimed) return true;
    if (wait.kind == TerminalWait::Kind::timed) {
      if (!d.timed_wait_over) {
        d.timed_wait_over = now + wait.timeout + kTimerSlack;
      } else if (now >= *d.timed_wait_over) {
        return true;
      }
    }
  }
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
    int timeout = draining ? kDrainPollMs : -1;
    if (a.child_ended) {
      // Once the program has ended, output still held by a process it left
      // behind is relayed while it comes, within the bound.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(kEndBound - (Clock::now() - a.ended_at))
              .count();
      if (left <= 0) break;
      timeout = static_cast<int>(std::min<long long>(kEndQuietMs, left));
    }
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
    if (!a.output_open) {
      if (a.child_ended) break;  // it ended first: pcterm ends as it did
      end_without_output(a);
    }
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
      int status = 0;
      while (!a.child_ended && waitpid(a.child, &status, 0) < 0) {
        if (errno != EINTR) fail("waitpid");
        handle_signals(a);  // may note the end itself
      }
      if (!a.child_ended) note_end(a, status);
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
  if (WIFSIGNALED(a.child_wait_status)) end_by_signal(WTERMSIG(a.child_wait_status));
  restore_outer_terminal();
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
    "cannot be run, 127 PROGRAM not found. When the reader of the output goes,\n"
    "PROGRAM is hung up and pcterm ends by SIGPIPE (141 in a shell).\n";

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
  const auto charset = cp852::Charset::of_locale();
  a.output = cp852::OutputTranslator(charset);
  a.input = cp852::InputTranslator(charset);
  a.outer_is_terminal = tcgetattr(STDIN_FILENO, &a.outer_settings) == 0;
  install_signal_handlers();
  spawn(a, argv + program);
  enter_raw_mode(a);
  relay(a);
  end_like_the_program(a);
}
