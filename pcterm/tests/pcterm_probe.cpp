// A small program for pcterm's end-to-end tests; it reports what a program
// sees of its terminal through the adapter.
//   pcterm_probe keys     where it stands, then every typed byte in hex; 'q' ends
//   pcterm_probe size     the window size, again after each change; 'q' ends
//   pcterm_probe exit N   ends at once with status N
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

void note_resize(int) { resized = 1; }

void say(const std::string& text) {
  if (write(STDOUT_FILENO, text.data(), text.size()) < 0) std::exit(1);
}

void show_size() {
  winsize ws{};
  ioctl(STDIN_FILENO, TIOCGWINSZ, &ws);
  say(std::to_string(ws.ws_col) + " x " + std::to_string(ws.ws_row) + "\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "exit" && argc > 2) return static_cast<int>(std::strtol(argv[2], nullptr, 10));

  termios raw{};
  tcgetattr(STDIN_FILENO, &raw);
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);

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
