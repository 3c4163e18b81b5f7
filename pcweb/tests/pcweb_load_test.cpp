// A class at once: 40 pupils take the quiz through pcweb's sockets on the
// loopback, step by step side by side, in one class directory; the 41st
// is turned away. Midway every connection is cut at once and every page
// resumes its session: the 40 sheets come out whole all the same. Prints pcweb's memory and CPU time while it
// serves them (scripts/measure-pcweb-load runs this against the release build).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pcweb/tests/pcweb_process.h"
#include "pcweb/tests/quiz_test_file.h"
#include "pcweb/tests/web_socket_client.h"
#include "testing/files.h"

namespace {

namespace fs = std::filesystem;
using pcweb_test::PcwebProcess;
using pcweb_test::WebSocketClient;
using namespace std::chrono_literals;

constexpr int kPupils = 40;

struct Pupil {
  std::unique_ptr<WebSocketClient> socket;
  std::string typed_name;  // UTF-8, as the browser sends it
  std::string name;        // CP852, as the files have it
  char choice;             // a, b or c: 0, 3 or 1 points
  std::string answer;      // Dunaj: 4 points
  int points;
};

// Each pupil at a computer of their own: a loopback address each.
std::string source(int pupil) { return "127.0.0." + std::to_string(10 + pupil); }

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

TEST(PcwebLoad, FortyPupilsTakeTheQuizAtOnceAndTheFortyFirstIsTurnedAway) {
  const auto class_dir = pty_test::make_temp_dir("pcweb_load");
  pty_test::write_file(class_dir / "kvizuj.cfg", pcweb_test::kQuizTest);
  PcwebProcess server({"--class-dir", class_dir.string()});
  const long idle_rss = server.rss_kb();
  const double cpu_at_start = server.cpu_seconds();
  const auto started = std::chrono::steady_clock::now();

  std::vector<Pupil> pupils(kPupils);
  for (int i = 0; i < kPupils; ++i) {
    Pupil& p = pupils[static_cast<std::size_t>(i)];
    p.typed_name = "\u017diak " + two_digits(i + 1);  // Ž is 0xA6 in CP852
    p.name = "\xa6iak " + two_digits(i + 1);
    p.choice = "abc"[i % 3];
    p.answer = i % 2 == 0 ? "Dunaj" : "V\u00e1h";
    p.points = (p.choice == 'b' ? 3 : p.choice == 'c' ? 1 : 0) + (i % 2 == 0 ? 4 : 0);
    WebSocketClient::Options o;
    o.target = "/ws/quiz";
    o.source = source(i);
    p.socket = std::make_unique<WebSocketClient>(server.port(), o);
    ASSERT_TRUE(p.socket->opened()) << i << ": " << p.socket->refusal_status();
  }
  WebSocketClient::Options o;
  o.target = "/ws/quiz";
  o.source = source(kPupils);
  WebSocketClient one_more(server.port(), o);
  EXPECT_EQ(one_more.refusal_status(), 503);

  // Each step for all, before the next step for any: 40 runs side by side.
  const auto step = [&](const std::function<std::string(const Pupil&)>& keys,
                        const std::function<bool(const WebSocketClient&)>& then) {
    for (auto& p : pupils) ASSERT_TRUE(p.socket->send_binary(keys(p)));
    for (auto& p : pupils) {
      ASSERT_TRUE(p.socket->wait_for([&] { return then(*p.socket); }, 30s))
          << p.socket->screen().screen_text();
    }
  };
  const auto row_is = [](int row, const std::string& text) {
    return [row, text](const WebSocketClient& c) { return c.screen().row_text(row) == text; };
  };
  for (auto& p : pupils) ASSERT_TRUE(p.socket->wait_for_row(7, "         1. Spusti test", 30s));
  step([](const Pupil&) { return "1"; },
       [](const WebSocketClient& c) { return c.screen().text_at(10, 6, 18) == "Zadaj svoje meno: "; });
  step([](const Pupil& p) { return p.typed_name + "\r"; }, row_is(6, "         Otazka      : 1 z 2"));
  step([](const Pupil& p) { return std::string(1, p.choice); }, row_is(6, "         Otazka      : 2 z 2"));

  // A reconnect storm: every pupil's connection is cut at once (the Wi-Fi
  // goes), and every page resumes its session at once with its token.
  const auto question_shown = [](const WebSocketClient& c) {
    return c.screen().row_text(11) == "          Ktora rieka tecie cez Bratislavu?";
  };
  std::vector<std::string> tokens;
  for (auto& p : pupils) {
    ASSERT_TRUE(p.socket->wait_for([&] { return question_shown(*p.socket); }, 30s));
    tokens.push_back(p.socket->token());
  }
  const long before_storm_rss = server.rss_kb();
  for (auto& p : pupils) p.socket->drop();
  const auto storm = std::chrono::steady_clock::now();
  for (int i = 0; i < kPupils; ++i) {
    Pupil& p = pupils[static_cast<std::size_t>(i)];
    WebSocketClient::Options again;
    again.target = "/ws/quiz?resume=" + tokens[static_cast<std::size_t>(i)];
    again.source = source(i);
    p.socket = std::make_unique<WebSocketClient>(server.port(), again);
    ASSERT_TRUE(p.socket->opened()) << i << ": " << p.socket->refusal_status();
  }
  for (auto& p : pupils) {
    ASSERT_TRUE(p.socket->wait_for([&] { return question_shown(*p.socket); }, 30s))
        << p.socket->screen().screen_text();
    EXPECT_EQ(p.socket->screen().row_text(6), "         Otazka      : 2 z 2");
  }
  const double storm_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - storm).count();
  step([](const Pupil& p) { return p.answer + "\r"; },
       row_is(22, "         Stlac klaves <ENTER> pre pokracovanie."));
  const long peak_rss = server.peak_rss_kb();
  const long busy_rss = server.rss_kb();
  for (auto& p : pupils) {
    EXPECT_EQ(p.socket->screen().row_text(7), "         Pocet bodov : " + std::to_string(p.points) + " z 7");
  }

  // 40 register lines with 40 distinct numbers, each with its pupil's sheet.
  std::istringstream register_lines(pty_test::read_file(class_dir / "ziaci.txt"));
  std::map<int, std::string> numbers;
  std::string line;
  while (std::getline(register_lines, line)) {
    const auto blank = line.find(' ');
    EXPECT_TRUE(numbers.emplace(std::stoi(line.substr(0, blank)), line.substr(blank + 1)).second) << line;
  }
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kPupils));
  EXPECT_EQ(numbers.begin()->first, 1);
  EXPECT_EQ(numbers.rbegin()->first, kPupils);
  int sheets = 0;
  for (const auto& p : pupils) {
    for (const auto& [number, name] : numbers) {
      if (name != p.name) continue;
      const std::string answer = p.answer == "Dunaj" ? "Dunaj" : "V\xa0h";
      EXPECT_EQ(pty_test::read_file(class_dir / (std::to_string(number) + ".tes")),
                p.name + "\n1 " + std::to_string(p.choice - 'a' + 1) + "\n2 " + answer + "\n" +
                    std::to_string(p.points) + "\n");
      ++sheets;
    }
  }
  EXPECT_EQ(sheets, kPupils);

  // An exam: the result's key ends each quiz.
  for (auto& p : pupils) ASSERT_TRUE(p.socket->send_binary("\r"));
  for (auto& p : pupils) {
    ASSERT_TRUE(p.socket->wait_closed(30s));
    EXPECT_EQ(p.socket->close_reason(), "exit 0");
  }
  ASSERT_TRUE(server.wait_log(" exit 0 ", kPupils, 30s));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double cpu = server.cpu_seconds() - cpu_at_start;
  std::printf(
      "pcweb, %d quiz sessions at once: resident memory %ld kB idle, %ld kB with all %d open (peak %ld kB); "
      "CPU time %.2f s in %.2f s of the whole run (%.1f %% of one core); all %d cut and resumed in %.3f s "
      "(%ld kB before the storm)\n",
      kPupils, idle_rss, busy_rss, kPupils, peak_rss, cpu, seconds, 100.0 * cpu / seconds, kPupils,
      storm_seconds, before_storm_rss);
  fs::remove_all(class_dir);
}

// A socket request sent at once on a connection of its own, as a page
// does; its answer read later: the head and the first message, the
// session's token.
struct RawSocket {
  int fd = -1;
  std::string bytes;  // what came back so far
  ~RawSocket() {
    if (fd >= 0) close(fd);
  }
  // The socket opened: "101" and the session's first message (a text
  // frame, unmasked, under 126 bytes) whole.
  bool opened() const {
    const auto end = bytes.find("\r\n\r\n");
    return bytes.rfind("HTTP/1.1 101", 0) == 0 && end != std::string::npos && bytes.size() >= end + 6 &&
           bytes.size() >= end + 6 + static_cast<unsigned char>(bytes[end + 5]);
  }
  std::string token() const {
    const auto end = bytes.find("\r\n\r\n");
    return bytes.substr(end + 6 + 8, static_cast<unsigned char>(bytes[end + 5]) - 8U);
  }
};

// Connects every socket first, as browsers that open their connections
// ahead, and sends each its request only once the server has taken them
// all: it holds every one of them before it reads any request.
void open_all(std::vector<RawSocket>& sockets, std::size_t from, std::size_t to, unsigned short port,
              const std::function<std::string(std::size_t)>& target) {
  for (std::size_t i = from; i < to; ++i) sockets[i].fd = pcweb_test::connect_from("", port);
  // Connections are taken in the order they came: one answered after them
  // from another address shows that all of them were.
  ASSERT_EQ(pcweb_test::http_exchange(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                                      30s, "127.0.0.2")
                .status,
            200);
  for (std::size_t i = from; i < to; ++i) {
    const std::string request =
        "GET " + target(i) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (sockets[i].fd >= 0) (void)send(sockets[i].fd, request.data(), request.size(), MSG_NOSIGNAL);
  }
}

// Reads every socket's answer until each is open or closed, or the deadline.
void read_answers(std::vector<RawSocket>& sockets, std::chrono::seconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::vector<bool> done(sockets.size());
  for (;;) {
    std::vector<pollfd> polls;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      if (done[i] || sockets[i].fd < 0 || sockets[i].opened()) continue;
      polls.push_back({sockets[i].fd, POLLIN, 0});
      which.push_back(i);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (polls.empty() || left.count() <= 0) return;
    if (poll(polls.data(), polls.size(), static_cast<int>(left.count())) <= 0) return;
    for (std::size_t k = 0; k < polls.size(); ++k) {
      if (polls[k].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = recv(polls[k].fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        done[which[k]] = true;  // closed with no socket: lost
      } else {
        sockets[which[k]].bytes.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
}

// A class behind one address (a school's NAT): every socket from
// 127.0.0.1, opened all at once and then resumed all at once. None may be
// lost, whatever the order in which the server reads them.
TEST(PcwebLoad, AClassBehindOneAddressOpensAndResumesAllAtOnce) {
  constexpr std::size_t kAtOnce = 40, kResumed = 200;
  const auto class_dir = pty_test::make_temp_dir("pcweb_nat");
  PcwebProcess server({"--class-dir", class_dir.string(), "--max-sessions", std::to_string(kResumed),
                       "--max-sessions-per-address", std::to_string(kResumed)});
  std::vector<RawSocket> sockets(kResumed);
  const auto fresh = [](std::size_t) { return std::string("/ws/chartable"); };
  open_all(sockets, 0, kAtOnce, server.port(), fresh);
  read_answers(sockets, 60s);
  std::size_t opened = 0;
  for (std::size_t i = 0; i < kAtOnce; ++i) opened += sockets[i].opened() ? 1 : 0;
  EXPECT_EQ(opened, kAtOnce) << "opened at once from one address";
  open_all(sockets, kAtOnce, kResumed, server.port(), fresh);
  read_answers(sockets, 60s);
  std::vector<std::string> tokens;
  for (const auto& s : sockets) {
    ASSERT_TRUE(s.opened()) << s.bytes;
    tokens.push_back(s.token());
  }
  // The network goes, and every page resumes at once.
  sockets = std::vector<RawSocket>(kResumed);
  open_all(sockets, 0, kResumed, server.port(),
           [&](std::size_t i) { return "/ws/chartable?resume=" + tokens[i]; });
  read_answers(sockets, 60s);
  opened = 0;
  for (std::size_t i = 0; i < kResumed; ++i) {
    if (!sockets[i].opened()) continue;
    ++opened;
    EXPECT_EQ(sockets[i].token(), tokens[i]) << "the same session";
  }
  EXPECT_EQ(opened, kResumed) << "resumed at once from one address";
  fs::remove_all(class_dir);
}

}  // namespace
