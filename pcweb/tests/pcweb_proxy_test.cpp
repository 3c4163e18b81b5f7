// pcweb behind the school's web server, over real sockets on the loopback:
// the client a trusted proxy names in its headers, believed from it alone;
// the PROXY protocol; and Debian's nginx and HAProxy started by the test
// with the configurations exactly as the README gives them, TLS at the
// proxy, pupils from addresses of their own each held to their own limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pcweb/tests/pcweb_process.h"
#include "pcweb/tests/web_socket_client.h"
#include "testing/command.h"
#include "testing/files.h"

namespace {

namespace fs = std::filesystem;
using pcweb_test::http_exchange;
using pcweb_test::PcwebProcess;
using pcweb_test::WebSocketClient;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kTeacherCode = "ucitel-2718-tabula";
const std::vector<std::string> kAuthorization = {"Authorization: Bearer " + kTeacherCode};

// A port free on the loopback now, for a proxy to listen on.
unsigned short free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0;
  close(fd);
  return bound ? ntohs(a.sin_port) : 0;
}

// A proxy in a process of its own, its output in a file; stopped (SIGTERM,
// then SIGKILL after a deadline) when the test ends.
class ProxyProcess {
 public:
  ProxyProcess(const std::vector<std::string>& argv, const fs::path& log) {
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char*> args;
      args.reserve(argv.size() + 1);
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }
  ~ProxyProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!ended(5s)) kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    if (pidfd_ >= 0) close(pidfd_);
  }
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;

  // Whether it ended within the deadline.
  bool ended(std::chrono::milliseconds deadline) const {
    pollfd p{pidfd_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(deadline.count())) == 1;
  }
  // Waits until port takes connections, or the proxy has ended.
  bool wait_listening(unsigned short port, std::chrono::milliseconds deadline) const {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
      const int fd = pcweb_test::connect_from("", port);
      if (fd >= 0) {
        close(fd);
        return true;
      }
      if (ended(20ms)) return false;
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
};

// The README's configuration block whose first line is first_line: the
// indented lines up to the next paragraph, the indent taken off.
std::string readme_block(const std::string& first_line) {
  std::istringstream readme(pty_test::read_file(README_PATH));
  std::string line, block;
  bool inside = false;
  while (std::getline(readme, line)) {
    if (!inside) {
      inside = line == "    " + first_line;
    } else if (!line.empty() && line.rfind("    ", 0) != 0) {
      break;
    }
    if (inside) block += (line.empty() ? "" : line.substr(4)) + "\n";
  }
  while (block.size() > 1 && block.substr(block.size() - 2) == "\n\n") block.pop_back();
  return block;
}

// The school's value in the README, put in the test's place: it must be
// there exactly once, so that the README cannot drift from what is run.
void put_in_place(std::string& text, const std::string& school, const std::string& test) {
  const auto at = text.find(school);
  ASSERT_NE(at, std::string::npos) << school << " in\n" << text;
  ASSERT_EQ(text.find(school, at + 1), std::string::npos) << school << " twice";
  text.replace(at, school.size(), test);
}

class PcwebProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = pty_test::make_temp_dir("pcweb_proxy");
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    class_dir_ = dir_ / "class";
    fs::create_directory(class_dir_);
  }
  void TearDown() override {
    proxy_.reset();
    server_.reset();
    fs::remove_all(dir_);
  }
  PcwebProcess& start(std::vector<std::string> args) {
    args.insert(args.end(), {"--class-dir", class_dir_.string(), "--max-sessions-per-address", "1",
                             "--teacher-code", kTeacherCode, "--resume-minutes", "0"});
    server_ = std::make_unique<PcwebProcess>(args);
    return *server_;
  }
  // A self-signed certificate for 127.0.0.1, made by openssl.
  void make_certificate() {
    const auto made = pty_test::run_command(
        {{"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
          "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
          (dir_ / "key.pem").string(), "-out", (dir_ / "cert.pem").string()},
         "",
         {},
         20s});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  // A socket to the program from a pupil's own address, through port.
  std::unique_ptr<WebSocketClient> pupil(unsigned short port, const std::string& source, bool tls = true) {
    WebSocketClient::Options o;
    o.target = "/ws/chartable";
    o.source = source;
    o.tls = tls;
    return std::make_unique<WebSocketClient>(port, o);
  }
  // Two pupils through the proxy at port: one socket each gets in, a
  // second of the same pupil's is refused; the teacher's list (got by
  // sessions) shows each with their own address.
  void pupils_are_told_apart(unsigned short port, const std::function<std::string()>& sessions) {
    const auto first = pupil(port, "127.0.13.1");
    ASSERT_TRUE(first->opened()) << first->refusal_status();
    const auto second = pupil(port, "127.0.13.2");
    ASSERT_TRUE(second->opened()) << second->refusal_status();
    const auto again = pupil(port, "127.0.13.1");
    EXPECT_EQ(again->refusal_status(), 503) << "the pupil's own limit";
    const std::string list = sessions();
    EXPECT_NE(list.find("\"peer\":\"127.0.13.1"), std::string::npos) << list;
    EXPECT_NE(list.find("\"peer\":\"127.0.13.2"), std::string::npos) << list;
    EXPECT_EQ(list.find("\"peer\":\"127.0.0.1"), std::string::npos) << "not the proxy's address: " << list;
  }

  fs::path dir_, class_dir_;
  std::unique_ptr<PcwebProcess> server_;
  std::unique_ptr<ProxyProcess> proxy_;
};

// Straight to pcweb: a client that says it is a proxy's is believed only
// from a trusted address, and a trusted proxy's unreadable header refused.
TEST_F(PcwebProxy, ForwardingHeadersAreBelievedFromATrustedProxyAlone) {
  auto& server = start({"--trusted-proxy", "127.0.0.1"});
  const auto through = [&](const std::string& source, const std::string& header, const std::string& value) {
    WebSocketClient::Options o;
    o.target = "/ws/chartable";
    o.source = source;
    o.headers = {{header, value}};
    return std::make_unique<WebSocketClient>(server.port(), o);
  };
  const auto a = through("127.0.0.1", "X-Forwarded-For", "198.51.100.1, 10.9.0.1");
  EXPECT_TRUE(a->opened()) << a->refusal_status();
  EXPECT_EQ(through("127.0.0.1", "X-Forwarded-For", "10.9.0.1")->refusal_status(), 503) << "its own limit";
  const auto b = through("127.0.0.1", "Forwarded", "for=\"[2001:db8::2]:4711\";proto=https");
  EXPECT_TRUE(b->opened()) << b->refusal_status();
  EXPECT_EQ(through("127.0.0.1", "X-Forwarded-For", "10.9.0.3, garbage")->refusal_status(), 400);
  EXPECT_EQ(through("127.0.0.1", "Forwarded", "for=unknown")->refusal_status(), 400);
  const auto c = through("127.0.0.7", "X-Forwarded-For", "10.9.0.7");
  EXPECT_TRUE(c->opened()) << c->refusal_status();
  EXPECT_EQ(through("127.0.0.7", "X-Forwarded-For", "10.9.0.8")->refusal_status(), 503)
      << "not trusted: its header ignored, its own address counted";
  EXPECT_EQ(through("127.0.0.8", "X-Forwarded-For", "garbage")->refusal_status(), 0)
      << "ignored, not refused";
  const auto list = pcweb_test::http_get(server.port(), "/ucitel/sessions.json", kAuthorization).body;
  EXPECT_NE(list.find("\"peer\":\"10.9.0.1\""), std::string::npos) << list;
  EXPECT_NE(list.find("\"peer\":\"2001:db8::2\""), std::string::npos) << list;
  EXPECT_NE(list.find("\"peer\":\"127.0.0.7:"), std::string::npos) << list;
  EXPECT_NE(list.find("\"peer\":\"127.0.0.8:"), std::string::npos) << list;
  EXPECT_EQ(list.find("198.51.100.1"), std::string::npos) << list;
  EXPECT_EQ(list.find("10.9.0.7"), std::string::npos) << list;
  EXPECT_TRUE(server.wait_log("refused (400): X-Forwarded-For names no client address"));
}

// With --proxy-protocol, only a trusted proxy's connection that begins
// with a header is served, as the client that header names.
TEST_F(PcwebProxy, ThePROXYProtocolIsTakenFromATrustedProxyAlone) {
  auto& server = start({"--trusted-proxy", "127.0.0.1", "--proxy-protocol"});
  const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(http_exchange(server.port(), get, 10s, "127.0.0.2").status, 0) << "not a trusted proxy";
  EXPECT_EQ(http_exchange(server.port(), get, 10s, "127.0.0.1").status, 0) << "no header";
  EXPECT_EQ(
      http_exchange(server.port(), "PROXY TCP4 192.0.2.7 127.0.0.1 5000 8852\r\n" + get, 10s, "127.0.0.1")
          .status,
      200);
  // The header in two pieces, the request after it: one client, answered.
  const int fd = pcweb_test::connect_from("127.0.0.1", server.port());
  ASSERT_GE(fd, 0);
  const std::string header(
      "\r\n\r\n\0\r\nQUIT\n\x21\x11\x00\x0c\xc0\x00\x02\x08\x7f\x00\x00\x01\x13\x89\x22\x94", 28);
  ASSERT_EQ(send(fd, header.data(), 10, MSG_NOSIGNAL), 10);
  const std::string rest = header.substr(10) + "GET /ws/chartable HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(send(fd, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  char answer[64] = {};
  ASSERT_GT(recv(fd, answer, sizeof answer - 1, 0), 12);
  EXPECT_EQ(std::string(answer).substr(0, 12), "HTTP/1.1 426") << answer;
  close(fd);
}

TEST_F(PcwebProxy, BehindNginx) {
  make_certificate();
  auto& server = start({"--trusted-proxy", "127.0.0.1"});
  const unsigned short port = free_port();
  std::string site = readme_block("# pcweb behind nginx: TLS here, plain HTTP to pcweb on the loopback.");
  put_in_place(site, "listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(port) + " ssl;");
  put_in_place(site, "/etc/ssl/certs/kviz.skola.sk.pem", (dir_ / "cert.pem").string());
  put_in_place(site, "/etc/ssl/private/kviz.skola.sk.key", (dir_ / "key.pem").string());
  put_in_place(site, "127.0.0.1:8852", "127.0.0.1:" + std::to_string(server.port()));
  // nginx's own settings, every path in the test's folder; as the test's
  // own user (root's workers would run as nobody otherwise).
  const std::string d = dir_.string();
  std::string conf = geteuid() == 0 ? "user root;\n" : "";
  conf += "worker_processes 1;\ndaemon off;\npid " + d + "/nginx.pid;\nerror_log " + d +
          "/error.log;\nevents { worker_connections 256; }\nhttp {\n    access_log " + d +
          "/access.log;\n    client_body_temp_path " + d + "/body;\n    proxy_temp_path " + d +
          "/proxy;\n    fastcgi_temp_path " + d + "/fastcgi;\n    uwsgi_temp_path " + d +
          "/uwsgi;\n    scgi_temp_path " + d + "/scgi;\n    include " + d + "/site.conf;\n}\n";
  pty_test::write_file(dir_ / "site.conf", site);
  pty_test::write_file(dir_ / "nginx.conf", conf);
  proxy_ = std::make_unique<ProxyProcess>(
      std::vector<std::string>{"nginx", "-p", d, "-e", d + "/error.log", "-c", d + "/nginx.conf"},
      dir_ / "nginx.out");
  ASSERT_TRUE(proxy_->wait_listening(port, 20s))
      << pty_test::read_file(dir_ / "nginx.out") << pty_test::read_file(dir_ / "error.log");
  pupils_are_told_apart(port, [&] {
    return pcweb_test::http_get(server.port(), "/ucitel/sessions.json", kAuthorization).body;
  });
  // Straight to pcweb with a header of its own making: its real address.
  WebSocketClient::Options o;
  o.target = "/ws/chartable";
  o.source = "127.0.13.3";
  o.headers = {{"X-Forwarded-For", "127.0.13.1"}};
  WebSocketClient forged(server.port(), o);
  EXPECT_TRUE(forged.opened()) << forged.refusal_status();
  const auto list = pcweb_test::http_get(server.port(), "/ucitel/sessions.json", kAuthorization).body;
  EXPECT_NE(list.find("\"peer\":\"127.0.13.3:"), std::string::npos) << list;
}

TEST_F(PcwebProxy, BehindHAProxyWithThePROXYProtocol) {
  make_certificate();
  pty_test::write_file(dir_ / "haproxy.pem",
                       pty_test::read_file(dir_ / "cert.pem") + pty_test::read_file(dir_ / "key.pem"));
  auto& server = start({"--trusted-proxy", "127.0.0.1", "--proxy-protocol"});
  const unsigned short port = free_port();
  std::string config = readme_block("# pcweb behind HAProxy: TLS here, the PROXY protocol (v2) to pcweb.");
  put_in_place(config, "bind :443 ssl crt /etc/haproxy/kviz.skola.sk.pem",
               "bind 127.0.0.1:" + std::to_string(port) + " ssl crt " + (dir_ / "haproxy.pem").string());
  put_in_place(config, "127.0.0.1:8852", "127.0.0.1:" + std::to_string(server.port()));
  // In place of Debian's global section: nothing outside the folder.
  pty_test::write_file(dir_ / "haproxy.cfg",
                       "global\n    pidfile " + dir_.string() + "/haproxy.pid\n    maxconn 256\n\n" + config);
  proxy_ = std::make_unique<ProxyProcess>(
      std::vector<std::string>{"haproxy", "-db", "-f", (dir_ / "haproxy.cfg").string()},
      dir_ / "haproxy.out");
  ASSERT_TRUE(proxy_->wait_listening(port, 20s)) << pty_test::read_file(dir_ / "haproxy.out");
  // The teacher's list straight from pcweb, as a trusted proxy would ask.
  pupils_are_told_apart(port, [&] {
    return http_exchange(server.port(),
                         "PROXY TCP4 127.0.0.1 127.0.0.1 1 1\r\nGET /ucitel/sessions.json HTTP/1.1\r\nHost: "
                         "127.0.0.1\r\nConnection: close\r\n" +
                             kAuthorization.front() + "\r\n\r\n",
                         10s, "127.0.0.1")
        .body;
  });
  EXPECT_EQ(
      http_exchange(server.port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 10s, "127.0.13.3").status, 0)
      << "straight to pcweb: closed unanswered";
}

}  // namespace
