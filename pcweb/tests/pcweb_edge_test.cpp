// pcweb's edge against hostile clients and for the school's network, over
// real sockets: HEAD without bodies, deadlines and connection limits per
// address, the whole server's limit on wrong codes, the account it runs
// the programs as, and TLS.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pcweb/tests/pcweb_process.h"
#include "pcweb/tests/quiz_test_file.h"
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

const std::string kMenu = "         1. Spusti test";

class PcwebEdge : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = pty_test::make_temp_dir("pcweb_edge");
    // The account pcweb runs as (when root starts it) passes through.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    class_dir_ = dir_ / "class";
    fs::create_directory(class_dir_);
    pty_test::write_file(class_dir_ / "kvizuj.cfg", pcweb_test::kQuizTest);
  }
  void TearDown() override {
    server_.reset();
    fs::remove_all(dir_);
  }
  PcwebProcess& start(std::vector<std::string> args = {}) {
    args.insert(args.end(), {"--class-dir", class_dir_.string()});
    server_ = std::make_unique<PcwebProcess>(args);
    return *server_;
  }
  // A self-signed certificate for 127.0.0.1 and its key (mode 600).
  std::vector<std::string> make_certificate() {
    const auto made = pty_test::run_command(
        {{"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
          "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
          key().string(), "-out", cert().string()},
         "",
         {},
         20s});
    EXPECT_EQ(made.status, 0) << made.err;
    fs::permissions(key(), fs::perms::owner_read | fs::perms::owner_write);
    return {"--tls-cert", cert().string(), "--tls-key", key().string()};
  }
  fs::path cert() const { return dir_ / "cert.pem"; }
  fs::path key() const { return dir_ / "key.pem"; }
  std::string file(const std::string& name) const { return pty_test::read_file(class_dir_ / name); }

  fs::path dir_, class_dir_;
  std::unique_ptr<PcwebProcess> server_;
};

// Responses split at their heads by Content-Length, as a keep-alive client
// reads them: HEAD answers must end at their blank line.
std::vector<std::string> heads_of(std::string stream, const std::vector<bool>& head_requests) {
  std::vector<std::string> heads;
  for (const bool head : head_requests) {
    const auto blank = stream.find("\r\n\r\n");
    if (blank == std::string::npos) break;
    std::string h = stream.substr(0, blank + 4);
    stream.erase(0, blank + 4);
    std::size_t length = 0;
    if (const auto at = h.find("Content-Length: "); at != std::string::npos && !head) {
      length = std::stoul(h.substr(at + 16));
    }
    stream.erase(0, length);
    heads.push_back(h);
  }
  if (!stream.empty()) heads.push_back("LEFT OVER: " + stream);
  return heads;
}

TEST_F(PcwebEdge, HeadAnswersCarryNoBody) {
  auto& server = start({"--code", "314159"});
  const auto request = [&](const char* method, const std::string& target, bool last) {
    return std::string(method) + " " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n" +
           (last ? "Connection: close\r\n" : "") + "\r\n";
  };
  // One keep-alive connection: pages, the socket's path without an upgrade
  // (426), a missing page; after each HEAD the next answer must start at once.
  const struct {
    const char* method;
    std::string target;
    const char* status;
  } kept[] = {{"HEAD", "/", "200"},        {"HEAD", "/ws/quiz?code=314159", "426"},
              {"HEAD", "/nothing", "404"}, {"HEAD", "/quiz", "200"},
              {"GET", "/nothing", "404"},  {"HEAD", "/xterm.js", "200"},
              {"GET", "/nothing", "404"}};
  std::string pipelined;
  std::vector<bool> heads;
  for (std::size_t i = 0; i < std::size(kept); ++i) {
    pipelined += request(kept[i].method, kept[i].target, i + 1 == std::size(kept));
    heads.push_back(std::string(kept[i].method) == "HEAD");
  }
  const auto answer = http_exchange(server.port(), pipelined);
  const auto got = heads_of(answer.head + "\r\n\r\n" + answer.body, heads);
  ASSERT_EQ(got.size(), std::size(kept)) << answer.head << answer.body << server.log();
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].substr(9, 3), kept[i].status) << kept[i].method << " " << kept[i].target << "\n"
                                                   << got[i];
  }
  // Refusals close the connection: nothing may follow their heads.
  for (const char* target : {"/ws/quiz", "/ws/quiz?code=1"}) {
    const auto refused = http_exchange(server.port(), request("HEAD", target, false));
    EXPECT_EQ(refused.status, 403) << refused.head;
    EXPECT_EQ(refused.body, "") << target;
  }
  const auto not_allowed =
      http_exchange(server.port(), request("HEAD", "/", false) + "POST / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(not_allowed.body.rfind("HTTP/1.1 405", 0), 0U) << not_allowed.body;
}

// A client that holds 600 idle connections from one address keeps nobody
// else out: page loads from other addresses are answered, one after another.
TEST_F(PcwebEdge, IdleConnectionsFromOneAddressLeaveOthersAnswered) {
  auto& server = start();
  std::vector<int> idle;
  for (int i = 0; i < 600; ++i) {
    const int fd = pcweb_test::connect_from("127.0.0.2", server.port());
    if (fd >= 0) idle.push_back(fd);
  }
  EXPECT_EQ(idle.size(), 600U);
  int answered = 0;
  for (int i = 0; i < 70; ++i) {
    const std::string from = "127.0.1." + std::to_string(1 + i % 200);
    const auto page = http_exchange(
        server.port(), "GET /quiz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 5s, from);
    if (page.status == 200) ++answered;
  }
  EXPECT_EQ(answered, 70);
  // The flooding address itself still opens its program's socket.
  WebSocketClient::Options o;
  o.target = "/ws/quiz";
  o.source = "127.0.0.2";
  WebSocketClient c(server.port(), o);
  EXPECT_TRUE(c.opened()) << c.refusal_status();
  for (const int fd : idle) close(fd);
}

// A head that never ends, and a kept-alive connection that sends nothing
// more, are both closed by the server's deadlines.
TEST_F(PcwebEdge, AHeadThatNeverEndsAndAnIdleConnectionAreClosed) {
  auto& server = start();
  const auto started = Clock::now();
  const auto slow = http_exchange(server.port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", 30s);
  EXPECT_EQ(slow.status, 0);
  const auto idle = http_exchange(server.port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 30s);
  EXPECT_EQ(idle.status, 200);
  EXPECT_LT(Clock::now() - started, 30s + 30s) << "closed by the server, not by the test's deadline";
}

// Wrong codes from many addresses spend the server's budget (60); then an
// address new to the server is turned away unchecked, even with the right
// code, while a pupil who came in before is still let in, also from a new
// address with the token of the session it left.
TEST_F(PcwebEdge, GuessingFromManyAddressesStopsAtTheServersBudget) {
  auto& server = start({"--code", "314159"});
  const auto get_from = [&](const std::string& from, const std::string& code) {
    return http_exchange(
               server.port(),
               "GET /ws/quiz?code=" + code + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 5s,
               from)
        .status;
  };
  EXPECT_EQ(get_from("127.0.2.1", "314159"), 426) << "in class";
  for (int i = 1; i <= 60; ++i) EXPECT_EQ(get_from("127.0.3." + std::to_string(i), "000000"), 403) << i;
  EXPECT_EQ(get_from("127.0.4.1", "314159"), 429) << "new, during the lockdown";
  EXPECT_EQ(get_from("127.0.4.2", "123456"), 429);
  EXPECT_EQ(get_from("127.0.2.1", "314159"), 426) << "in class before: still let in";
  WebSocketClient::Options o;
  o.target = "/ws/quiz?code=314159";
  o.source = "127.0.2.1";
  WebSocketClient pupil(server.port(), o);
  ASSERT_TRUE(pupil.opened()) << pupil.refusal_status();
  EXPECT_TRUE(pupil.wait_for_row(7, kMenu)) << pupil.screen().screen_text();
  // The pupil's laptop changes networks: its session's token vouches for
  // the new address; a token that names no session vouches for nothing.
  ASSERT_FALSE(pupil.token().empty());
  pupil.drop();
  o.target = "/ws/quiz?code=314159&resume=" + std::string(32, 'A');
  o.source = "127.0.4.3";
  EXPECT_EQ(WebSocketClient(server.port(), o).refusal_status(), 429) << "no such session";
  o.target = "/ws/quiz?code=314159&resume=" + pupil.token();
  WebSocketClient back(server.port(), o);
  ASSERT_TRUE(back.opened()) << back.refusal_status();
  EXPECT_TRUE(back.wait_for_row(7, kMenu)) << back.screen().screen_text();
  ASSERT_TRUE(server.wait_log("wrong class code from 127.0.3.60"));
  EXPECT_TRUE(server.wait_log("on the whole server")) << server.log();
  EXPECT_EQ(server.log().find("000000"), std::string::npos) << "never a code in the log";
  EXPECT_EQ(server.log().find("314159"), std::string::npos);
}

// A client's side of a socket in raw bytes: what it sends goes in one
// write; the answer's head, then the server's frames, each read with a deadline.
class RawSocket {
 public:
  RawSocket(unsigned short port, const std::string& source = {})
      : fd_(pcweb_test::connect_from(source, port)) {}
  ~RawSocket() {
    if (fd_ >= 0) close(fd_);
  }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;
  bool send_all(const std::string& bytes) const {
    return fd_ >= 0 &&
           send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Whether the server has answered, without reading a byte of it.
  bool answered(std::chrono::milliseconds deadline = 5s) const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(deadline.count())) == 1;
  }
  std::string head(std::chrono::milliseconds deadline = 5s) {
    const auto end = Clock::now() + deadline;
    while (in_.find("\r\n\r\n") == std::string::npos) {
      if (!read_more(end)) return in_;
    }
    const auto blank = in_.find("\r\n\r\n");
    std::string h = in_.substr(0, blank);
    in_.erase(0, blank + 4);
    return h;
  }
  struct Frame {
    int opcode;
    std::string payload;
  };
  // The server's next frame (unmasked); none at the deadline or the end.
  std::optional<Frame> frame(std::chrono::milliseconds deadline = 5s) {
    const auto end = Clock::now() + deadline;
    for (;;) {
      if (in_.size() >= 2) {
        std::size_t length = static_cast<unsigned char>(in_[1]) & 0x7fU, at = 2;
        const std::size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
        if (in_.size() >= at + extra) {
          if (extra > 0) length = 0;
          for (std::size_t i = 0; i < extra; ++i)
            length = (length << 8U) | static_cast<unsigned char>(in_[at + i]);
          at += extra;
          if (in_.size() >= at + length) {
            Frame f{static_cast<unsigned char>(in_[0]) & 0x0f, in_.substr(at, length)};
            in_.erase(0, at + length);
            return f;
          }
        }
      }
      if (!read_more(end)) return std::nullopt;
    }
  }

 private:
  bool read_more(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{fd_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) return false;
    char buf[4096];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  std::string in_;
};

// A client's frame, masked as a client's must be (a payload under 126 bytes).
std::string client_frame(int opcode, const std::string& payload) {
  std::string f;
  f += static_cast<char>(0x80 | opcode);
  f += static_cast<char>(0x80 | static_cast<int>(payload.size()));
  const char mask[4] = {0x1b, 0x5a, 0x7e, 0x33};
  f.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) f += static_cast<char>(payload[i] ^ mask[i % 4]);
  return f;
}

std::string upgrade_request(unsigned short port, const std::string& target, const std::string& extra = {}) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n" +
         extra + "\r\n";
}

// The frames a client sends in the same write as its upgrade request are
// read: a ping is answered on a pupil's socket and on the teacher's, and a
// key reaches the program of the session the socket resumes.
TEST_F(PcwebEdge, AFrameInTheSameWriteAsTheUpgradeIsNotLost) {
  const std::string teacher_code = "ucitel-77-tabula";
  auto& server = start({"--teacher-code", teacher_code});
  const std::string sockets[][2] = {{"/ws/chartable", ""},
                                    {"/ws/ucitel/live", "Authorization: Bearer " + teacher_code + "\r\n"}};
  for (const auto& [target, extra] : sockets) {
    RawSocket s(server.port());
    ASSERT_TRUE(s.send_all(upgrade_request(server.port(), target, extra) + client_frame(0x9, "ping-7")));
    EXPECT_EQ(s.head().substr(0, 12), "HTTP/1.1 101") << target;
    std::optional<RawSocket::Frame> f;
    while ((f = s.frame()) && f->opcode != 0xA) {
    }
    ASSERT_TRUE(f) << target << ": no pong";
    EXPECT_EQ(f->payload, "ping-7");
  }

  WebSocketClient::Options o;
  o.target = "/ws/quiz";
  WebSocketClient pupil(server.port(), o);
  ASSERT_TRUE(pupil.wait_for_row(7, kMenu)) << pupil.screen().screen_text();
  ASSERT_FALSE(pupil.token().empty());
  pupil.drop();
  RawSocket back(server.port());
  ASSERT_TRUE(back.send_all(upgrade_request(server.port(), "/ws/quiz?resume=" + pupil.token()) +
                            client_frame(0x2, "1")));
  EXPECT_EQ(back.head().substr(0, 12), "HTTP/1.1 101");
  pty_test::VtScreen screen(80, 25);
  const auto end = Clock::now() + 10s;
  while (screen.row_text(6).find("Zadaj svoje meno") == std::string::npos && Clock::now() < end) {
    const auto f = back.frame();
    if (!f) break;
    if (f->opcode == 0x2) screen.feed(f->payload);
  }
  EXPECT_NE(screen.row_text(6).find("Zadaj svoje meno"), std::string::npos) << screen.screen_text();
}

// A pupil's client that resumes its session again and again and never
// reads holds no more than a connection or two: with pcweb allowed 64
// descriptors, 300 resumes leave room for a new pupil from another address.
TEST_F(PcwebEdge, ResumingAgainAndAgainHoldsNoMoreConnections) {
  server_ = std::make_unique<PcwebProcess>(std::vector<std::string>{"--class-dir", class_dir_.string()},
                                           std::vector<std::string>{}, 64);
  auto& server = *server_;
  WebSocketClient::Options o;
  o.target = "/ws/chartable";
  o.source = "127.0.0.2";
  WebSocketClient pupil(server.port(), o);
  ASSERT_TRUE(pupil.wait_for([&] { return !pupil.token().empty() && !pupil.received().empty(); }));
  const auto open_descriptors = [&] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& fd :
         fs::directory_iterator("/proc/" + std::to_string(server.pid()) + "/fd"))
      ++n;
    return n;
  };
  const std::size_t before = open_descriptors();
  std::vector<std::unique_ptr<RawSocket>> resumes;
  for (int i = 0; i < 300; ++i) {
    auto& r = *resumes.emplace_back(std::make_unique<RawSocket>(server.port(), "127.0.0.2"));
    ASSERT_TRUE(r.send_all(upgrade_request(server.port(), "/ws/chartable?resume=" + pupil.token()))) << i;
    ASSERT_TRUE(r.answered()) << "resume " << i << " got no answer\n" << server.log();
  }
  EXPECT_LE(open_descriptors(), before + 2) << "the socket shown and the one taken over last";

  o.source = "127.0.0.3";
  WebSocketClient fresh(server.port(), o);
  ASSERT_TRUE(fresh.opened()) << fresh.refusal_status() << "\n" << server.log();
  EXPECT_TRUE(fresh.wait_for([&] { return !fresh.received().empty(); }));
}

// Started as root, pcweb wants an account; with one, it runs as that
// account and so does every program it starts.
TEST_F(PcwebEdge, RootNeedsAnAccountAndTheProgramsRunAsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can be refused for being root";
  const auto refused = pty_test::run_command(
      {{PCWEB_PATH, "--listen", "127.0.0.1:0", "--class-dir", class_dir_.string()}, "", {}, 10s});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--user NAME"), std::string::npos) << refused.err;
  const auto as_root = pty_test::run_command(
      {{PCWEB_PATH, "--listen", "127.0.0.1:0", "--user", "root", "--class-dir", class_dir_.string()},
       "",
       {},
       10s});
  EXPECT_EQ(as_root.status, 2);
  EXPECT_NE(as_root.err.find("is root"), std::string::npos) << as_root.err;

  auto& server = start({"--user", "nobody"});
  WebSocketClient::Options o;
  o.target = "/ws/quiz";
  WebSocketClient c(server.port(), o);
  ASSERT_TRUE(c.wait_for_row(7, kMenu)) << c.screen().screen_text();
  const auto children = server.children();
  ASSERT_EQ(children.size(), 1U);
  for (const pid_t pid : {server.pid(), children.front()}) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::ostringstream status;
    status << in.rdbuf();
    EXPECT_NE(status.str().find("Uid:\t65534\t65534\t65534\t65534"), std::string::npos) << status.str();
    EXPECT_NE(status.str().find("Gid:\t65534\t65534\t65534\t65534"), std::string::npos) << status.str();
    EXPECT_NE(status.str().find("CapEff:\t0000000000000000"), std::string::npos) << status.str();
    EXPECT_NE(status.str().find("NoNewPrivs:\t1"), std::string::npos) << status.str();
  }
}

TEST_F(PcwebEdge, AQuizTakenOverWss) {
  auto& server = start(make_certificate());
  EXPECT_TRUE(server.wait_log("listening on https://"));
  WebSocketClient::Options o;
  o.target = "/ws/quiz";
  o.tls = true;
  WebSocketClient c(server.port(), o);
  ASSERT_TRUE(c.opened()) << c.refusal_status();
  ASSERT_TRUE(c.wait_for_row(7, kMenu)) << c.screen().screen_text();
  ASSERT_TRUE(c.send_binary("1"));
  ASSERT_TRUE(c.wait_for([&] { return c.screen().text_at(10, 6, 18) == "Zadaj svoje meno: "; }));
  ASSERT_TRUE(c.send_binary("Eva\r"));
  ASSERT_TRUE(c.wait_for_row(6, "         Otazka      : 1 z 2")) << c.screen().screen_text();
  ASSERT_TRUE(c.send_binary("b"));
  ASSERT_TRUE(c.wait_for_row(6, "         Otazka      : 2 z 2")) << c.screen().screen_text();
  ASSERT_TRUE(c.send_binary("Dunaj\r"));
  ASSERT_TRUE(c.wait_for_row(7, "         Pocet bodov : 7 z 7")) << c.screen().screen_text();
  ASSERT_TRUE(c.send_binary("\r3"));
  ASSERT_TRUE(c.wait_closed());
  EXPECT_EQ(c.close_reason(), "exit 0");
  EXPECT_EQ(file("ziaci.txt"), "1 Eva\n");
  EXPECT_EQ(file("1.tes"), "Eva\n1 2\n2 Dunaj\n7\n");

  // Plain HTTP to the TLS port: a clear answer at once, then the end.
  const auto plain = http_exchange(server.port(), "GET /quiz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 1s);
  EXPECT_EQ(plain.status, 400) << plain.head;
  EXPECT_NE(plain.body.find("https://"), std::string::npos) << plain.body;

  // A client of another make: Python's ssl module, checking the
  // certificate against itself as its own authority.
  const auto python = pty_test::run_command(
      {{"python3", "-c",
        "import socket, ssl, sys\n"
        "context = ssl.create_default_context(cafile=sys.argv[1])\n"
        "with socket.create_connection(('127.0.0.1', int(sys.argv[2]))) as raw:\n"
        "    with context.wrap_socket(raw, server_hostname='127.0.0.1') as s:\n"
        "        s.sendall(b'GET /quiz HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nConnection: close\\r\\n\\r\\n')\n"
        "        data = b''\n"
        "        while chunk := s.recv(65536): data += chunk\n"
        "        print(s.version(), data.split(b'\\r\\n')[0].decode())\n",
        cert().string(), std::to_string(server.port())},
       "",
       {},
       20s});
  EXPECT_EQ(python.status, 0) << python.err;
  EXPECT_EQ(python.out, "TLSv1.3 HTTP/1.1 200 OK\n") << python.err;

  // TLS 1.2 only with AEAD suites: a client that offers nothing but CBC is
  // refused; one that puts AES-256 first gets the server's first choice.
  const struct {
    const char* suites;
    const char* answer;
  } tls12[] = {{"ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA384:ECDHE-ECDSA-AES128-SHA256", "refused\n"},
               {"ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES128-GCM-SHA256",
                "TLSv1.2 ECDHE-ECDSA-AES128-GCM-SHA256\n"}};
  for (const auto& suites : tls12) {
    const auto client =
        pty_test::run_command({{"python3", "-c",
                                "import socket, ssl, sys\n"
                                "context = ssl.create_default_context(cafile=sys.argv[1])\n"
                                "context.maximum_version = ssl.TLSVersion.TLSv1_2\n"
                                "context.set_ciphers(sys.argv[3])\n"
                                "with socket.create_connection(('127.0.0.1', int(sys.argv[2]))) as raw:\n"
                                "    try:\n"
                                "        with context.wrap_socket(raw, server_hostname='127.0.0.1') as s:\n"
                                "            print(s.version(), s.cipher()[0])\n"
                                "    except ssl.SSLError:\n"
                                "        print('refused')\n",
                                cert().string(), std::to_string(server.port()), suites.suites},
                               "",
                               {},
                               20s});
    EXPECT_EQ(client.out, suites.answer) << suites.suites << client.err;
  }
}

TEST_F(PcwebEdge, AKeyOthersCanReadIsRefused) {
  auto args = make_certificate();
  for (const auto mode : {0640, 0604}) {
    fs::permissions(key(), static_cast<fs::perms>(mode));
    std::vector<std::string> argv = {PCWEB_PATH, "--listen", "127.0.0.1:0", "--class-dir",
                                     class_dir_.string()};
    if (geteuid() == 0) argv.insert(argv.end(), {"--user", "nobody"});
    argv.insert(argv.end(), args.begin(), args.end());
    const auto refused = pty_test::run_command({argv, "", {}, 10s});
    EXPECT_EQ(refused.status, 2) << mode;
    EXPECT_NE(refused.err.find("chmod 600"), std::string::npos) << refused.err;
  }
}

}  // namespace
