// Raw mode, the undo of every mode switched on, and the one restore that
// every end reaches.
#include "console/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace con::terminal {

namespace {

// Everything here is reached from signal handlers, so it is plain data.
int g_in_fd = -1;
int g_out_fd = -1;
bool g_have_saved = false;
termios g_saved{};
volatile sig_atomic_t g_restored = 1;
volatile sig_atomic_t g_resized = 0;

constexpr std::size_t undo_max = 64;
std::array<std::array<char, undo_max>, static_cast<std::size_t>(Mode::count)> g_undo{};
std::array<volatile std::size_t, static_cast<std::size_t>(Mode::count)> g_undo_length{};

const char* g_pending = nullptr;
volatile std::size_t* g_pending_length = nullptr;
const volatile int* g_pending_busy = nullptr;
const int* g_cursor_column = nullptr;

constexpr std::array end_signals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

void write_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Sets the terminal's settings once its pending output is out. Waiting for
// the output may be broken off by a signal: it is tried again.
void set_settings(int fd, const termios& settings) {
  while (tcsetattr(fd, TCSADRAIN, &settings) != 0 && errno == EINTR) {
  }
}

void on_end_signal(int sig) {
  const int saved_errno = errno;
  restore();
  // End as the signal would have ended the process.
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  errno = saved_errno;
}

void on_resize(int) { g_resized = 1; }

void install_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_end_signal;
  sigemptyset(&sa.sa_mask);
  for (int s : end_signals) sigaddset(&sa.sa_mask, s);
  for (int s : end_signals) sigaction(s, &sa, nullptr);

  // A size change only leaves a note; the reads and writes it interrupts
  // go on. The console's wait (ppoll) still ends at it, as waits always do.
  struct sigaction winch {};
  winch.sa_handler = on_resize;
  winch.sa_flags = SA_RESTART;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, nullptr);
}

// Holds off the end signals and SIGWINCH while the undo table changes or
// the terminal is being restored: a handler that came in between would
// find the work half done. Plain sigprocmask: it is used in handlers too.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : end_signals) sigaddset(&set, s);
    sigaddset(&set, SIGWINCH);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_{};
};

}  // namespace

void enter_raw_mode(int in_fd, int out_fd) {
  g_in_fd = in_fd;
  g_out_fd = out_fd;
  static bool exit_hook = false;
  if (!exit_hook) {
    std::atexit(restore);
    install_handlers();
    exit_hook = true;
  }
  termios t{};
  if (tcgetattr(in_fd, &t) != 0) return;  // not a terminal: nothing to change
  {
    SignalsHeld hold;
    g_saved = t;
    g_have_saved = true;
    g_restored = 0;
  }
  // Each key arrives as it is pressed, unchanged and unechoed.
  t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON | INLCR | IGNCR);
  // The console places every character itself.
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_cflag |= CS8;
  // Ctrl+C and friends are keys like any other; no echo, no line editing.
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  set_settings(in_fd, t);
}

void set_undo(Mode mode, std::string_view undo) {
  const auto i = static_cast<std::size_t>(mode);
  SignalsHeld hold;
  const std::size_t n = std::min(undo.size(), undo_max);
  if (n > 0) std::memcpy(g_undo[i].data(), undo.data(), n);  // an empty view may have no data
  g_undo_length[i] = n;
  if (n > 0) g_restored = 0;
}

void register_pending_output(const char* data, volatile std::size_t* length, const volatile int* busy) {
  g_pending = data;
  g_pending_length = length;
  g_pending_busy = busy;
}

void register_cursor_column(const int* column) { g_cursor_column = column; }

bool at_line_start() { return g_cursor_column == nullptr || *g_cursor_column == 1; }

void restore() {
  SignalsHeld hold;
  // What the program wrote but the console had not sent yet goes first,
  // unless the console was in the middle of changing it.
  if (g_out_fd >= 0 && g_pending != nullptr && *g_pending_busy == 0 && *g_pending_length > 0) {
    write_all(g_out_fd, g_pending, *g_pending_length);
    *g_pending_length = 0;
  }
  if (g_restored) return;
  if (g_out_fd >= 0) {
    for (std::size_t i = g_undo.size(); i-- > 0;) write_all(g_out_fd, g_undo[i].data(), g_undo_length[i]);
  }
  if (g_have_saved) set_settings(g_in_fd, g_saved);
  for (auto& length : g_undo_length) length = 0;
  g_restored = 1;
}

void hang_up() {
  restore();
  signal(SIGHUP, SIG_DFL);
  raise(SIGHUP);
  std::_Exit(128 + SIGHUP);
}

void write_plain(std::string_view text) {
  write_all(g_out_fd >= 0 ? g_out_fd : STDOUT_FILENO, text.data(), text.size());
}

bool take_resize() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

}  // namespace con::terminal
