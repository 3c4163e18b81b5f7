// How soon a whole screen reaches the browser: minefield's 80 x 50 screen
// (about 11 kB, several WebSocket messages) from its first byte to its last
// at a client on the loopback, with one session and with 40 open at once.
// Prints the median and the 99th percentile; scripts/measure-pcweb-load
// runs this against the release build. Not a timed test: nothing is
// asserted of the figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pcweb/tests/pcweb_process.h"
#include "pcweb/tests/web_socket_client.h"
#include "testing/files.h"

namespace {

using pcweb_test::PcwebProcess;
using pcweb_test::WebSocketClient;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSamples = 30;
constexpr int kClass = 40;

std::unique_ptr<WebSocketClient> open_minefield(unsigned short port, int n) {
  WebSocketClient::Options o;
  o.target = "/ws/minefield";
  o.rows = 50;
  // An address per pupil, as a class of computers has them.
  o.source = "127.0.6." + std::to_string(1 + n % 250);
  return std::make_unique<WebSocketClient>(port, o);
}

bool screen_whole(const WebSocketClient& c) { return c.screen().text_at(68, 6, 12) == "Oznacene:  0"; }

// From the first byte of the screen to the screen whole, in milliseconds.
std::optional<double> redraw_ms(WebSocketClient& c) {
  std::optional<Clock::time_point> first;
  const bool whole = c.wait_for(
      [&] {
        if (!first && !c.received().empty()) first = Clock::now();
        return screen_whole(c);
      },
      20s);
  if (!whole || !first) return std::nullopt;
  return std::chrono::duration<double, std::milli>(Clock::now() - *first).count();
}

void report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) {
    return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))];
  };
  std::printf("pcweb, redraw of minefield's 80 x 50 screen %s: median %.2f ms, p99 %.2f ms (%zu redraws)\n",
              what, at(0.5), at(0.99), ms.size());
}

TEST(PcwebRedraw, MinefieldsScreenWithOneSessionAndWithForty) {
  const auto class_dir = pty_test::make_temp_dir("pcweb_redraw");
  PcwebProcess server({"--class-dir", class_dir.string(), "--max-sessions", "100"});
  std::vector<double> alone, in_class;
  for (int i = 0; i < kSamples; ++i) {
    auto c = open_minefield(server.port(), i);
    ASSERT_TRUE(c->opened()) << c->refusal_status();
    const auto ms = redraw_ms(*c);
    ASSERT_TRUE(ms) << c->screen().screen_text();
    alone.push_back(*ms);
    c->close();
  }
  // The other 39 pupils' games stay open while one more is measured.
  std::vector<std::unique_ptr<WebSocketClient>> others;
  for (int i = 0; i < kClass - 1; ++i) {
    others.push_back(open_minefield(server.port(), 100 + i));
    ASSERT_TRUE(others.back()->opened()) << i << ": " << others.back()->refusal_status();
  }
  for (auto& c : others) ASSERT_TRUE(c->wait_for([&] { return screen_whole(*c); }, 30s));
  for (int i = 0; i < kSamples; ++i) {
    auto c = open_minefield(server.port(), 200 + i);
    ASSERT_TRUE(c->opened()) << c->refusal_status();
    const auto ms = redraw_ms(*c);
    ASSERT_TRUE(ms) << c->screen().screen_text();
    in_class.push_back(*ms);
    c->close();
  }
  report("alone", alone);
  report("with 40 sessions open", in_class);
  std::filesystem::remove_all(class_dir);
}

}  // namespace
