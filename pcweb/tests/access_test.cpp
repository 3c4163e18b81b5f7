// pcweb's access rules as pure functions: codes, queries, origins, hosts,
// and the limit on wrong codes.
#include "pcweb/access.h"

#include <gtest/gtest.h>

namespace pcweb {
namespace {

TEST(Access, CodesMatchOnlyWhenEqual) {
  const struct {
    const char* given;
    bool match;
  } cases[] = {{"123456", true}, {"123457", false}, {"12345", false},    {"1234567", false},
               {"", false},      {"023456", false}, {"123456\n", false}, {"12345\0", false}};
  for (const auto& c : cases) EXPECT_EQ(codes_match("123456", c.given), c.match) << c.given;
  EXPECT_FALSE(codes_match("123456", std::string_view("123456\0", 7)));
}

TEST(Access, TheCodeIsReadFromTheQuery) {
  const struct {
    const char* target;
    std::optional<std::string> code;
  } cases[] = {
      {"/ws/quiz", std::nullopt},
      {"/ws/quiz?", std::nullopt},
      {"/ws/quiz?code=123456", "123456"},
      {"/ws/quiz?a=1&code=12%2034&b=2", "12 34"},
      {"/ws/quiz?code=a+b", "a b"},
      {"/ws/quiz?code=%zz%4", "%zz%4"},
      {"/ws/quiz?code", ""},
      {"/ws/quiz?xcode=1", std::nullopt},
      {"/ws/quiz?code=1&code=2", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(query_code(c.target), c.code) << c.target;
}

TEST(Access, OnlyThePagesOwnOriginOpensASocket) {
  const struct {
    const char* origin;
    const char* host;
    bool same;
  } cases[] = {
      {"http://10.0.0.5:8852", "10.0.0.5:8852", true},
      {"https://Kviz.Skola.sk", "kviz.skola.sk", true},
      {"http://10.0.0.5:8853", "10.0.0.5:8852", false},
      {"http://10.0.0.5:8852.evil", "10.0.0.5:8852", false},
      {"http://evil/10.0.0.5:8852", "10.0.0.5:8852", false},
      {"null", "10.0.0.5:8852", false},
      {"ftp://10.0.0.5:8852", "10.0.0.5:8852", false},
      {"http://", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_origin(c.origin, c.host), c.same) << c.origin << " " << c.host;
}

TEST(Access, LoopbackAddressesAndHosts) {
  for (const char* a : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(is_loopback_address(a)) << a;
  for (const char* a : {"0.0.0.0", "10.0.0.1", "::", "::ffff:10.0.0.1", "localhost", "128.0.0.1", ""}) {
    EXPECT_FALSE(is_loopback_address(a)) << a;
  }
  for (const char* h : {"localhost", "LOCALHOST:8852", "127.0.0.1:8852", "[::1]:8852", "127.0.0.1"}) {
    EXPECT_TRUE(host_is_loopback(h)) << h;
  }
  for (const char* h : {"evil.example:8852", "localhost.evil.example", "[::1", "10.0.0.1:8852", ""}) {
    EXPECT_FALSE(host_is_loopback(h)) << h;
  }
}

TEST(Access, TenWrongCodesAMinuteBlockAPeerForFiveMinutes) {
  using namespace std::chrono_literals;
  AttemptLimiter limiter;
  const auto t0 = AttemptLimiter::Clock::time_point{} + 1h;
  for (int i = 1; i < AttemptLimiter::kMaxFailures; ++i)
    EXPECT_FALSE(limiter.failed("10.0.0.7", t0 + i * 1s)) << i;
  EXPECT_FALSE(limiter.blocked("10.0.0.7", t0 + 10s));
  EXPECT_TRUE(limiter.failed("10.0.0.7", t0 + 10s));
  EXPECT_TRUE(limiter.blocked("10.0.0.7", t0 + 11s));
  EXPECT_FALSE(limiter.blocked("10.0.0.8", t0 + 11s)) << "another pupil's computer";
  EXPECT_TRUE(limiter.blocked("10.0.0.7", t0 + 10s + 5min - 1s));
  EXPECT_FALSE(limiter.blocked("10.0.0.7", t0 + 10s + 5min));

  // Spread out over more than a minute, wrong codes never block.
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(limiter.failed("10.0.0.9", t0 + i * 7s)) << i;
}

TEST(Access, PeersBeyondTheTableShareOneLimit) {
  AttemptLimiter limiter;
  const auto t = AttemptLimiter::Clock::time_point{} + std::chrono::hours(1);
  for (std::size_t i = 0; i < AttemptLimiter::kMaxPeers; ++i) limiter.failed("peer" + std::to_string(i), t);
  bool blocked = false;
  for (int i = 0; i < AttemptLimiter::kMaxFailures; ++i)
    blocked = limiter.failed("new" + std::to_string(i), t);
  EXPECT_TRUE(blocked);
  EXPECT_TRUE(limiter.blocked("yet-another", t));
  EXPECT_FALSE(limiter.blocked("peer1", t)) << "a peer with its own entry keeps it";
}

}  // namespace
}  // namespace pcweb
