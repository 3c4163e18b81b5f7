// A small program for pcterm's end-to-end tests; it reports what a program
// sees of its terminal through the adapter.
//   pcterm_probe keys     where it stands, then every typed byte in hex; 'q' ends
//   pcterm_probe size     the window size, again after each change; 'q' ends
//   pcterm_probe exit N   ends at once with status N
//   pcterm_probe count    "ready", then counts what it reads; on SIGHUP
//                         shows "read N" and ends with 0
//   pcterm_probe poll MS  as count, but waits for input in poll() with a
//                         timeout of MS milliseconds, again and again
//   pcterm_probe modes    mouse reporting on, cursor hidden, red on blue,
//                         then its process id; waits to be killed
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t hung_up = 0;

void note_resize(int) { resized = 1; }
void note_hang_up(int) { hung_up = 1; }

void say(const std::string& text) {
  if (write(STDOUT_FILENO, text.data(), text.size()) < 0) std::exit(1);
}

void show_size() {
  winsize ws{};
  ioctl(STDIN_FILENO, TIOCGWINSZ, &ws);
  say(std::to_string(ws.ws_col) + " x " + std::to_string(ws.ws_row) + "\r\n");
}

// Reads until hung up; reads are not restarted after the signal. With a
// timeout (milliseconds), each read waits for input in poll() first.
int count_input(int timeout_ms) {
  struct sigaction sa {};
  sa.sa_handler = note_hang_up;
  sigaction(SIGHUP, &sa, nullptr);
  say("ready\r\n");
  long total = 0;
  char buf[4096];
  while (!hung_up) {
    if (timeout_ms >= 0) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      const int ready = poll(&p, 1, timeout_ms);
      if (ready < 0 && errno != EINTR) return 1;
      if (ready <= 0) continue;
    }
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) total += n;
    if (n == 0 || (n < 0 && errno != EINTR)) return 1;
  }
  say("read " + std::to_string(total) + "\r\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "exit" && argc > 2) return static_cast<int>(std::strtol(argv[2], nullptr, 10));

  termios raw{};
  tcgetattr(STDIN_FILENO, &raw);
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);

  if (mode == "count") return count_input(-1);
  if (mode == "poll" && argc > 2) return count_input(static_cast<int>(std::strtol(argv[2], nullptr, 10)));
  if (mode == "modes") {
    say("\x1b[?1002h\x1b[?1006h\x1b[?25l\x1b[31;44mpid " + std::to_string(getpid()) + "\r\n");
    for (;;) pause();
  }
  if (mode == "keys") {
    const bool leader = getsid(0) == getpid();
    const bool controlling = tcgetpgrp(STDIN_FILENO) == getpgrp();
    say(std::string(leader ? "leader" : "not leader") + ", " +
        (controlling ? "controlling terminal" : "no controlling terminal") + "\r\n");
  } else if (mode == "size") {
    struct sigaction sa {};
    sa.sa_handler = note_resize;
    sigaction(SIGWINCH, &sa, nullptr);
    show_size();
  } else {
    return 2;
  }
  // SIGWINCH is let in only while waiting, so that no change goes unseen.
  sigset_t resize, waiting;
  sigemptyset(&resize);
  sigaddset(&resize, SIGWINCH);
  sigprocmask(SIG_BLOCK, &resize, &waiting);
  for (;;) {
    if (resized) {
      resized = 0;
      show_size();
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (ppoll(&p, 1, nullptr, &waiting) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    unsigned char c = 0;
    if (read(STDIN_FILENO, &c, 1) != 1) return 1;
    if (c == 'q') return 0;
    if (mode == "keys") {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x ", c);
      say(hex);
    }
  }
}
