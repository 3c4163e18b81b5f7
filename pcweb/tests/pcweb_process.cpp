// pcweb in its own process for the tests, and plain HTTP requests to it.
#include "pcweb/tests/pcweb_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Runs pcweb as a child process whose output comes back through one pipe, and sends it plain HTTP
// requests over the loopback. The constructor forks and returns only once the log names the
// listening port, so port_ is usable from then on. Waiting for log text and waiting for the exit
// both drain the pipe into log_. status_ stays empty until the child is reaped and from then on
// blocks further signals to that pid. Memory and CPU figures are read from /proc, so they need a
// process that is still running.
extern char** environ;

namespace pcweb_test {

namespace {

using Clock = std::chrono::steady_clock;

// An empty PCWEB_UNDER_TEST counts as unset and falls back to the built-in path.
std::string binary() {
  if (const char* other = std::getenv("PCWEB_UNDER_TEST"); other != nullptr && other[0] != '\0') return other;
  return PCWEB_PATH;
}

// Clamped at 0 because poll takes a negative timeout as "wait forever".
int remaining_ms(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

std::string proc_file(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// For "VmRSS:  5120 kB" the offset skips the 5 letters and the colon; strtol passes the blanks and
// stops before "kB", giving 5120. A missing field gives -1.
long status_field(pid_t pid, const std::string& field) {
  const std::string status = proc_file(pid, "status");
  const auto at = status.find(field + ":");
  return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + field.size() + 1, nullptr, 10);
}

// Started as root, pcweb runs its programs as another account: the
// directories the test gives it become that account's.
void hand_over_directories(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  const passwd* account = getpwnam(kTestAccount);
  if (account == nullptr) throw std::runtime_error(std::string("no account ") + kTestAccount);
  std::vector<std::filesystem::path> dirs;
  // Stops one short of the end, so a trailing --class-dir without a value is never read past.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--class-dir") dirs.emplace_back(args[i + 1]);
  }
  for (const auto& e : extra_env) {
    if (e.rfind("TMPDIR=", 0) == 0) dirs.emplace_back(e.substr(7));
  }
  for (const auto& dir : dirs) {
    std::error_code ec;
    // A directory that doesn't exist yet is skipped rather than treated as an error.
    if (!std::filesystem::is_directory(dir, ec)) continue;
    chown(dir.c_str(), account->pw_uid, account->pw_gid);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
      chown(entry.path().c_str(), account->pw_uid, account->pw_gid);
    }
  }
}

}  // namespace

PcwebProcess::PcwebProcess(std::vector<std::string> args, std::vector<std::string> extra_env,
                           int max_descriptors) {
  bool has_listen = false, has_user = false;
  for (const auto& a : args) {
    has_listen = has_listen || a.rfind("--listen", 0) == 0;
    has_user = has_user || a.rfind("--user", 0) == 0;
  }
  // Port 0 lets the kernel pick a free port, so servers can run side by side; the real number is
  // read from the log below.
  if (!has_listen) args.insert(args.begin(), {"--listen", "127.0.0.1:0"});
  if (geteuid() == 0 && !has_user) args.insert(args.begin(), {"--user", kTestAccount});
  if (geteuid() == 0) hand_over_directories(args, extra_env);
  const std::string path = binary();
  std::vector<std::string> argv_strings = {path};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
  // These pointers refer into argv_strings and env_strings, which must not change before execve.
  // All of it is built before the fork, leaving the child only simple system calls.
  std::vector<char*> argv, env;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);

  int pipe_fds[2];
  // Both pipe ends close at exec; the copies dup2 makes on stdout and stderr don't carry the flag
  // and stay open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    dup2(pipe_fds[1], STDERR_FILENO);
    if (max_descriptors > 0) {
      const rlimit limit{static_cast<rlim_t>(max_descriptors), static_cast<rlim_t>(max_descriptors)};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
    }
    execve(path.c_str(), argv.data(), env.data());
    _exit(127);
  }
  // With the parent's write end closed, the pipe reports its end once no process holds the other
  // side.
  close(pipe_fds[1]);
  log_fd_ = pipe_fds[0];
  // read_log reads until nothing is left, which would block on a quiet server without O_NONBLOCK.
  fcntl(log_fd_, F_SETFL, fcntl(log_fd_, F_GETFL) | O_NONBLOCK);
  if (!wait_log("listening on http")) {
    // The destructor doesn't run when a constructor throws, so the child is killed and reaped
    // here.
    stop(SIGKILL);
    throw std::runtime_error("pcweb did not start listening:\n" + log_);
  }
  // "listening on http://ADDRESS:PORT/" or https://
  const auto start = log_.find("://", log_.find("listening on http")) + 3;
  const std::string address = log_.substr(start, log_.find('/', start) - start);
  port_ = static_cast<unsigned short>(std::strtoul(address.c_str() + address.rfind(':') + 1, nullptr, 10));
}

PcwebProcess::~PcwebProcess() {
  if (!status_) stop(SIGKILL);
  if (log_fd_ >= 0) close(log_fd_);
}

void PcwebProcess::read_log() {
  char buf[4096];
  ssize_t n;
  while ((n = read(log_fd_, buf, sizeof buf)) > 0) log_.append(buf, static_cast<std::size_t>(n));
}

const std::string& PcwebProcess::log() {
  read_log();
  return log_;
}

// Counts over the whole log since the start, not just new output, so text already logged satisfies
// the wait at once.
bool PcwebProcess::wait_log(const std::string& text, int count, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    read_log();
    if (occurrences(log_, text) >= count) return true;
    if (Clock::now() >= end) return false;
    pollfd p{log_fd_, POLLIN, 0};
    poll(&p, 1, std::min(remaining_ms(end), 50));
  }
}

void PcwebProcess::signal(int sig) const {
  if (!status_) kill(pid_, sig);
}

std::optional<int> PcwebProcess::stop(int sig, std::chrono::milliseconds deadline) {
  signal(sig);
  return wait_exit(deadline);
}

// Returns the exit code, or 128 plus the signal number: SIGKILL (9) gives 137. At the deadline the
// child is killed and the result is nullopt, while later calls return the stored -1.
std::optional<int> PcwebProcess::wait_exit(std::chrono::milliseconds deadline) {
  if (status_) return status_;
  const auto end = Clock::now() + deadline;
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      // Picks up what the child wrote just before it ended.
      read_log();
      return status_;
    }
    if (Clock::now() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      status_ = -1;
      return std::nullopt;
    }
    // Keeps draining while waiting, since a child blocked on a full pipe could never exit.
    read_log();
    pollfd p{log_fd_, POLLIN, 0};
    poll(&p, 1, 20);
  }
}

std::vector<pid_t> PcwebProcess::children() const {
  std::vector<pid_t> pids;
  // The kernel lists children per thread, so this shows those started by the main thread.
  std::istringstream in(proc_file(pid_, ("task/" + std::to_string(pid_) + "/children").c_str()));
  pid_t child;
  while (in >> child) pids.push_back(child);
  return pids;
}

long PcwebProcess::rss_kb() const { return status_field(pid_, "VmRSS"); }
long PcwebProcess::peak_rss_kb() const { return status_field(pid_, "VmHWM"); }

double PcwebProcess::cpu_seconds() const {
  // Fields 14 and 15 of stat, after the command name in parentheses.
  const std::string stat = proc_file(pid_, "stat");
  // The command name may itself hold blanks or parentheses, so parsing starts after the last ')',
  // at field 3. Fields 14 and 15 are user and system ticks of the process itself; at 100 ticks a
  // second, 150 ticks make 1.5 s.
  std::istringstream in(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i >= 14) ticks += std::stol(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int connect_from(const std::string& source, unsigned short port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (!source.empty()) {
    // The port is still 0 here, so the kernel chooses the local one; the same structure is then
    // refilled with the server's address.
    if (inet_pton(AF_INET, source.c_str(), &address.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
  }
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until the server closes or the deadline for the whole exchange passes, so a request should
// ask for "Connection: close" or it waits the full time. A failed connect or send returns the
// answer as initialised.
HttpAnswer http_exchange(unsigned short port, const std::string& request, std::chrono::milliseconds deadline,
                         const std::string& source) {
  HttpAnswer answer;
  const int fd = connect_from(source, port);
  if (fd < 0) return answer;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    close(fd);
    return answer;
  }
  const auto end = Clock::now() + deadline;
  std::string text;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, remaining_ms(end)) <= 0) break;
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  const auto blank = text.find("\r\n\r\n");
  answer.head = text.substr(0, blank);
  if (blank != std::string::npos) answer.body = text.substr(blank + 4);
  // In "HTTP/1.1 200" the code starts at offset 9; more than 12 characters means all three digits
  // have arrived.
  if (text.rfind("HTTP/1.", 0) == 0 && text.size() > 12)
    answer.status = static_cast<int>(std::strtol(text.c_str() + 9, nullptr, 10));
  return answer;
}

HttpAnswer http_get(unsigned short port, const std::string& target, const std::vector<std::string>& headers) {
  std::string request = "GET " + target + " HTTP/1.1\r\n";
  bool has_host = false;
  // A caller's own Host header replaces the default one, which lets a test send a different host.
  for (const auto& h : headers) has_host = has_host || h.rfind("Host:", 0) == 0;
  if (!has_host) request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& h : headers) request += h + "\r\n";
  request += "Connection: close\r\n\r\n";
  return http_exchange(port, request);
}

// Matches don't overlap: "aa" in "aaaa" counts 2. The text must not be empty, or the search would
// never advance.
int occurrences(const std::string& haystack, const std::string& text) {
  int count = 0;
  for (auto at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size()))
    ++count;
  return count;
}

}  // namespace pcweb_test
