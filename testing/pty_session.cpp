// A program in a pseudo-terminal, its screen read through libvterm.
#include "testing/pty_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "testing/cp852.h"

extern char** environ;

namespace pty_test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One poll step: short enough to react quickly, long enough not to spin.
constexpr milliseconds kStep{20};

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "PtySession: " + what);
}

// A cooked setting a real terminal could have, with a few unusual choices
// (erase = ^H, IUTF8) so that restoring fixed defaults is told apart from
// restoring what was found.
termios initial_termios() {
  termios t{};
  t.c_iflag = ICRNL | IXON | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD;
  t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
  t.c_cc[VINTR] = 0x03;
  t.c_cc[VQUIT] = 0x1c;
  t.c_cc[VERASE] = 0x08;
  t.c_cc[VKILL] = 0x15;
  t.c_cc[VEOF] = 0x04;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  t.c_cc[VSUSP] = 0x1a;
  t.c_cc[VREPRINT] = 0x12;
  t.c_cc[VWERASE] = 0x17;
  t.c_cc[VLNEXT] = 0x16;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

int decode_wait_status(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

milliseconds remaining(Clock::time_point end) {
  auto left = std::chrono::ceil<milliseconds>(end - Clock::now());
  return std::clamp(left, milliseconds{0}, kStep);
}

std::string env_name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Inherited environment with TERM set for the emulator; `extra` overrides.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  auto overridden = [&extra](const std::string& name) {
    return std::any_of(extra.begin(), extra.end(),
                       [&name](const std::string& e) { return env_name(e) == name; });
  };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = env_name(entry);
    // A stale size would contradict the pty's.
    if (name == "TERM" || name == "COLUMNS" || name == "LINES" || overridden(name)) continue;
    env.push_back(std::move(entry));
  }
  if (!overridden("TERM")) env.emplace_back("TERM=xterm");
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

enum ChildStage : int { kSetsid = 1, kControllingTty, kDup, kLimit, kAccount, kChdir, kExec };

// What the child takes on before exec, gathered before fork.
struct ChildSetup {
  const char* cwd = nullptr;
  const PtySession::Account* account = nullptr;
  const mode_t* umask = nullptr;
  const rlim_t* file_size_limit = nullptr;
};

[[noreturn]] void child_fail(int error_pipe, int stage) {
  int report[2] = {stage, errno};
  ssize_t ignored = write(error_pipe, report, sizeof report);
  (void)ignored;
  _exit(127);
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void run_child(int slave, int error_pipe, const ChildSetup& setup, char* const* argv,
                            char* const* envp) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Ignored signals stay ignored across exec; the program must start clean.
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD, SIGTSTP,
                  SIGTTIN, SIGTTOU, SIGWINCH}) {
    signal(sig, SIG_DFL);
  }
  if (setsid() < 0) child_fail(error_pipe, kSetsid);
  if (ioctl(slave, TIOCSCTTY, 0) < 0) child_fail(error_pipe, kControllingTty);
  if (dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0) child_fail(error_pipe, kDup);
  if (slave > 2) close(slave);
  if (setup.file_size_limit != nullptr) {
    const rlimit limit{*setup.file_size_limit, *setup.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) child_fail(error_pipe, kLimit);
    signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec
  }
  if (setup.umask != nullptr) umask(*setup.umask);
  if (const PtySession::Account* a = setup.account) {
    // Groups first: once the user is not root, they cannot be changed.
    if (setgroups(a->groups.size(), a->groups.data()) != 0 || setresgid(a->gid, a->gid, a->gid) != 0 ||
        setresuid(a->uid, a->uid, a->uid) != 0) {
      child_fail(error_pipe, kAccount);
    }
  }
  // As the account: the folder must let it in.
  if (setup.cwd != nullptr && chdir(setup.cwd) < 0) child_fail(error_pipe, kChdir);
  execvpe(argv[0], argv, envp);
  child_fail(error_pipe, kExec);
}

const char* stage_name(int stage) {
  switch (stage) {
    case kSetsid: return "setsid";
    case kControllingTty: return "TIOCSCTTY";
    case kDup: return "dup2";
    case kLimit: return "setrlimit";
    case kAccount: return "setresuid";
    case kChdir: return "chdir";
    default: return "exec";
  }
}

std::size_t utf8_length(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

PtySession::PtySession(Options options)
    : options_(std::move(options)), screen_(options_.cols, options_.rows) {
  if (options_.argv.empty()) throw std::invalid_argument("PtySession: empty argv");

  termios start = initial_termios();
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options_.rows);
  size.ws_col = static_cast<unsigned short>(options_.cols);
  if (openpty(&master_, &slave_, nullptr, &start, &size) != 0) throw_errno("openpty");
  // Our fds must not leak into this or any other session's child.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (tcgetattr(slave_, &termios_at_start_) != 0) {
    int saved = errno;
    close(master_);
    close(slave_);
    errno = saved;
    throw_errno("tcgetattr");
  }

  // Everything the child needs is built before fork.
  std::vector<std::string> argv = options_.argv;
  std::vector<std::string> env = child_environment(options_.env);
  std::vector<char*> c_argv = c_strings(argv);
  std::vector<char*> c_env = c_strings(env);
  ChildSetup setup;
  setup.cwd = options_.cwd.empty() ? nullptr : options_.cwd.c_str();
  if (options_.account) setup.account = &*options_.account;
  if (options_.umask) setup.umask = &*options_.umask;
  if (options_.file_size_limit) setup.file_size_limit = &*options_.file_size_limit;

  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) fail_start(std::string("pipe2: ") + std::strerror(errno));
  pid_ = fork();
  if (pid_ < 0) {
    int saved = errno;
    close(error_pipe[0]);
    close(error_pipe[1]);
    pid_ = -1;
    fail_start(std::string("fork: ") + std::strerror(saved));
  }
  if (pid_ == 0) run_child(slave_, error_pipe[1], setup, c_argv.data(), c_env.data());

  close(error_pipe[1]);
  // EOF means exec succeeded (the pipe was close-on-exec).
  int report[2] = {0, 0};
  ssize_t got;
  do {
    got = read(error_pipe[0], report, sizeof report);
  } while (got < 0 && errno == EINTR);
  close(error_pipe[0]);
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (got > 0) {
    fail_start(std::string("cannot start: ") + stage_name(report[0]) + ": " + std::strerror(report[1]));
  }

  // A program that is already over (a quick run-time error, say) may have
  // left raw mode before it could be seen: its test judges the exit status.
  if (options_.wait_for_raw_mode && !wait_raw_mode() && !exit_status_) {
    fail_start("did not enter raw mode in time");
  }
}

PtySession::~PtySession() { release(); }

void PtySession::release() {
  kill_and_reap();
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (pidfd_ >= 0) close(pidfd_);
  master_ = slave_ = pidfd_ = -1;
}

void PtySession::fail_start(const std::string& why) {
  std::string message = "PtySession: " + options_.argv.front() + ": " + why;
  message += "\n--- screen ---\n" + screen_text();
  release();
  throw std::runtime_error(message);
}

void PtySession::kill_and_reap() {
  if (pid_ <= 0 || exit_status_) return;
  // The child leads its own session; take its whole process group along.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return;
  }
  exit_status_ = decode_wait_status(status);
}

void PtySession::feed(const char* bytes, std::size_t len) {
  raw_output_.append(bytes, len);
  std::string utf8 =
      options_.utf8_output ? std::string(bytes, len) : cp852_to_utf8(std::string_view(bytes, len));
  const std::string replies = screen_.feed(utf8);
  if (!replies.empty()) write_all(replies, false);
}

bool PtySession::pump(milliseconds timeout) {
  // The child's end also ends the wait, so that it is seen at once.
  pollfd p[2] = {{master_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
  const nfds_t count = pidfd_ >= 0 && !exit_status_ ? 2 : 1;
  if (poll(p, count, static_cast<int>(timeout.count())) <= 0 || (p[0].revents & POLLIN) == 0) return false;
  bool got = false;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      feed(buf, static_cast<std::size_t>(n));
      got = true;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return got;
    }
  }
}

void PtySession::drain() {
  // The pty hands written data over asynchronously; wait for a quiet step.
  while (pump(kStep)) {
  }
}

void PtySession::check_child() {
  if (pid_ <= 0 || exit_status_) return;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    exit_status_ = decode_wait_status(status);
    drain();
  }
}

std::string PtySession::child_syscall() const {
  std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[256];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool PtySession::child_waiting_for_input() const {
  int pending = 0;
  if (ioctl(slave_, FIONREAD, &pending) == 0 && pending > 0) return false;
  return syscall_line_waits_for_input(child_syscall());
}

void PtySession::write_all(std::string_view bytes, bool read_output) {
  auto end = Clock::now() + kDefaultDeadline;
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) throw_errno("write");
    if (Clock::now() >= end) throw std::runtime_error("PtySession: child does not read its input");
    // The child may itself be stuck writing; keep its output flowing.
    pollfd p{master_, static_cast<short>(POLLOUT | (read_output ? POLLIN : 0)), 0};
    if (poll(&p, 1, static_cast<int>(kStep.count())) > 0 && (p.revents & POLLIN) != 0) pump(milliseconds{0});
  }
}

void PtySession::send(std::string_view bytes) { write_all(bytes, true); }

bool PtySession::wait_for(const std::function<bool()>& pred, milliseconds deadline) {
  auto end = Clock::now() + deadline;
  for (;;) {
    check_child();
    if (pred()) return true;
    if (exit_status_) return false;  // gone and drained: nothing will change any more
    if (Clock::now() >= end) return false;
    pump(remaining(end));
  }
}

bool PtySession::wait_for_text(int col, int row, std::string_view utf8_text, milliseconds deadline) {
  int length = static_cast<int>(utf8_length(utf8_text));
  return wait_for([&] { return text_at(col, row, length) == utf8_text; }, deadline);
}

bool PtySession::wait_until_idle(milliseconds deadline) {
  auto end = Clock::now() + deadline;
  for (;;) {
    check_child();
    if (exit_status_) return true;
    if (Clock::now() >= end) return false;
    if (pump(kStep) || !child_waiting_for_input()) continue;
    // Blocked after a quiet step; one more quiet step catches output that
    // was written just before blocking and is still on its way.
    if (pump(kStep)) continue;
    check_child();
    if (exit_status_ || child_waiting_for_input()) return true;
  }
}

bool PtySession::wait_until_sleeping(milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  if (!wait_for([this] { return syscall_line_sleeps(child_syscall()); }, deadline)) return false;
  // What it wrote just before it went to sleep may still be on its way.
  while (Clock::now() < end && pump(kStep)) {
  }
  return true;
}

bool PtySession::wait_raw_mode(milliseconds deadline) {
  return wait_for([this] { return (termios_now().c_lflag & static_cast<tcflag_t>(ICANON)) == 0; }, deadline);
}

std::optional<int> PtySession::wait_exit(milliseconds deadline) {
  wait_for([this] { return exit_status_.has_value(); }, deadline);
  return exit_status_;
}

termios PtySession::termios_now() const {
  termios t{};
  if (tcgetattr(slave_, &t) != 0) throw_errno("tcgetattr");
  return t;
}

bool PtySession::termios_restored() const {
  termios now = termios_now();
  const termios& start = termios_at_start_;
  return now.c_iflag == start.c_iflag && now.c_oflag == start.c_oflag && now.c_cflag == start.c_cflag &&
         now.c_lflag == start.c_lflag && std::memcmp(now.c_cc, start.c_cc, sizeof now.c_cc) == 0;
}

std::optional<std::string> PtySession::last_sgr() const {
  std::optional<std::string> last;
  const std::string& out = raw_output_;
  for (std::size_t i = out.find("\x1b["); i != std::string::npos; i = out.find("\x1b[", i + 1)) {
    // Parameter and intermediate bytes, then the final byte.
    std::size_t end = i + 2;
    while (end < out.size() && out[end] >= 0x20 && out[end] <= 0x3F) ++end;
    if (end < out.size() && out[end] == 'm') last = out.substr(i + 2, end - i - 2);
  }
  return last;
}

void PtySession::resize(int cols, int rows) {
  // Emulator first, so whatever the child redraws lands on the new size.
  screen_.resize(cols, rows);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (ioctl(master_, TIOCSWINSZ, &size) != 0) throw_errno("TIOCSWINSZ");
}

void PtySession::kill(int sig) {
  if (pid_ > 0 && !exit_status_) ::kill(pid_, sig);
}

namespace {

#if defined(__x86_64__)
constexpr long kRead = 0, kWaits[] = {7 /*poll*/, 23 /*select*/, 270 /*pselect6*/, 271 /*ppoll*/},
               kSleeps[] = {35 /*nanosleep*/, 230 /*clock_nanosleep*/};
#elif defined(__aarch64__)
constexpr long kRead = 63, kWaits[] = {72 /*pselect6*/, 73 /*ppoll*/},
               kSleeps[] = {101 /*nanosleep*/, 115 /*clock_nanosleep*/};
#else
#error "syscall numbers for this architecture are missing"
#endif

// The number a /proc/PID/syscall line begins with and the rest of the line;
// -1 for a process that is running.
std::pair<long, std::string_view> syscall_of(std::string_view line) {
  long nr = -1;
  auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), nr);
  if (ec != std::errc{}) return {-1, {}};
  return {nr, std::string_view(ptr, static_cast<std::size_t>(line.data() + line.size() - ptr))};
}

}  // namespace

bool syscall_line_sleeps(std::string_view line) {
  const long nr = syscall_of(line).first;
  return std::find(std::begin(kSleeps), std::end(kSleeps), nr) != std::end(kSleeps);
}

bool syscall_line_waits_for_input(std::string_view line) {
  const auto [nr, rest] = syscall_of(line);
  if (nr == kRead)
    return rest.substr(0, 4) == " 0x0" &&
           (rest.size() == 4 || std::isspace(static_cast<unsigned char>(rest[4])));
  return std::find(std::begin(kWaits), std::end(kWaits), nr) != std::end(kWaits);
}

std::string sgr_mouse(int button_code, int col, int row, bool release) {
  return "\x1b[<" + std::to_string(button_code) + ";" + std::to_string(col) + ";" + std::to_string(row) +
         (release ? "m" : "M");
}

std::string mouse_press(int button, int col, int row) { return sgr_mouse(button, col, row, false); }
std::string mouse_release(int button, int col, int row) { return sgr_mouse(button, col, row, true); }
std::string mouse_drag(int button, int col, int row) { return sgr_mouse(button + 32, col, row, false); }
std::string mouse_move(int col, int row) { return sgr_mouse(3 + 32, col, row, false); }
std::string left_click(int col, int row) {
  return mouse_press(kLeft, col, row) + mouse_release(kLeft, col, row);
}
std::string right_click(int col, int row) {
  return mouse_press(kRight, col, row) + mouse_release(kRight, col, row);
}

}  // namespace pty_test
