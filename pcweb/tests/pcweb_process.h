// pcweb started for a test: its own process with its standard error read
// back, the port it took, plain HTTP requests to it, and its figures from
// /proc. Every wait has a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pcweb_test {

using namespace std::chrono_literals;

// The account pcweb runs as when a test started as root starts it without
// --user: the directories of --class-dir and TMPDIR are handed to it.
inline constexpr const char* kTestAccount = "nobody";

class PcwebProcess {
 public:
  // Starts pcweb (PCWEB_PATH, or the binary $PCWEB_UNDER_TEST names) with
  // the arguments, on 127.0.0.1 and a free port unless they say otherwise
  // (as kTestAccount when run as root), and waits until it listens.
  // extra_env: NAME=VALUE added to its environment; max_descriptors: its
  // limit of open descriptors, soft and hard (0: the test's own).
  explicit PcwebProcess(std::vector<std::string> args, std::vector<std::string> extra_env = {},
                        int max_descriptors = 0);
  ~PcwebProcess();
  PcwebProcess(const PcwebProcess&) = delete;
  PcwebProcess& operator=(const PcwebProcess&) = delete;

  unsigned short port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Everything it wrote on standard error so far.
  const std::string& log();
  // Waits until the log holds text (count times, at least).
  bool wait_log(const std::string& text, int count = 1, std::chrono::milliseconds deadline = 10s);
  void signal(int sig) const;
  // Waits for the end: the exit status, or 128 + signal; SIGKILL at the deadline.
  std::optional<int> wait_exit(std::chrono::milliseconds deadline = 20s);
  // Sends a signal and waits for the end.
  std::optional<int> stop(int sig, std::chrono::milliseconds deadline = 20s);
  // The programs it runs now: their process ids.
  std::vector<pid_t> children() const;
  // Resident memory now and at its peak (kB), and CPU time used (s).
  long rss_kb() const;
  long peak_rss_kb() const;
  double cpu_seconds() const;

 private:
  void read_log();

  pid_t pid_ = -1;
  int log_fd_ = -1;
  unsigned short port_ = 0;
  std::string log_;
  std::optional<int> status_;
};

struct HttpAnswer {
  int status = 0;  // 0: no answer
  std::string head;
  std::string body;
};

// A connection to 127.0.0.1:port from the loopback address source (empty:
// the system's choice); -1 when it cannot be made.
int connect_from(const std::string& source, unsigned short port);
// Sends bytes on a fresh connection (from source, as above) and reads until
// the server closes it.
HttpAnswer http_exchange(unsigned short port, const std::string& request,
                         std::chrono::milliseconds deadline = 5s, const std::string& source = {});
// GET target with Host 127.0.0.1:port and the extra header lines ("Name: value").
HttpAnswer http_get(unsigned short port, const std::string& target,
                    const std::vector<std::string>& headers = {});

// The count of times text occurs in haystack.
int occurrences(const std::string& haystack, const std::string& text);

}  // namespace pcweb_test
