// pcweb's access rules as pure functions: codes, queries, origins, hosts,
// and the limit on wrong codes.
#include "pcweb/edge/access.h"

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

// A full table makes room by forgetting the peer unheard of longest: every
// peer keeps an entry of its own, never one shared with strangers.
TEST(Access, AFullTableForgetsThePeerUnheardOfLongest) {
  using namespace std::chrono_literals;
  AttemptLimiter limiter;
  const auto t = AttemptLimiter::Clock::time_point{} + 1h;
  const auto flood = [&](const std::string& prefix, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) limiter.failed(prefix + std::to_string(i), t);
  };
  for (int i = 0; i < AttemptLimiter::kMaxFailures; ++i) limiter.failed("blocked", t);
  flood("a", AttemptLimiter::kMaxPeers - 1);
  EXPECT_EQ(limiter.size(), AttemptLimiter::kMaxPeers);
  limiter.failed("blocked", t + 1s);  // heard of again: the most recent
  flood("b", AttemptLimiter::kMaxPeers - 1);
  EXPECT_EQ(limiter.size(), AttemptLimiter::kMaxPeers);
  EXPECT_TRUE(limiter.blocked("blocked", t + 2s));
  for (int i = 0; i < AttemptLimiter::kMaxFailures - 1; ++i) EXPECT_FALSE(limiter.failed("new", t + 2s));
  EXPECT_FALSE(limiter.blocked("new", t + 2s)) << "a new peer starts with nothing against it";
  EXPECT_TRUE(limiter.failed("new", t + 2s));
  flood("c", AttemptLimiter::kMaxPeers);
  EXPECT_FALSE(limiter.blocked("blocked", t + 3s)) << "forgotten at last";
}

TEST(Access, TheGuessBudgetRefillsOneCodeEveryFiveMinutes) {
  using namespace std::chrono_literals;
  const auto t = GuessBudget::Clock::time_point{} + 1h;
  GuessBudget budget(t);
  for (int i = 0; i < GuessBudget::kBurst; ++i) {
    EXPECT_FALSE(budget.empty(t)) << i;
    budget.spend(t);
  }
  EXPECT_TRUE(budget.empty(t));
  EXPECT_TRUE(budget.empty(t + 5min - 1s));
  EXPECT_FALSE(budget.empty(t + 5min));
  budget.spend(t + 5min);
  EXPECT_TRUE(budget.empty(t + 9min));
  EXPECT_FALSE(budget.empty(t + 10min));
  // A long quiet time refills it to the burst, no further.
  int left = 0;
  for (; !budget.empty(t + 100h) && left < 1000; ++left) budget.spend(t + 100h);
  EXPECT_EQ(left, GuessBudget::kBurst);
}

// The whole server's budget against many addresses: once it is spent, an
// address new to the server is turned away unchecked, right code or not,
// while an address that came in before is checked as always.
TEST(Access, AnEmptyBudgetTurnsAwayOnlyAddressesNewToTheServer) {
  using namespace std::chrono_literals;
  const auto t = CodeGuard::Clock::time_point{} + 1h;
  CodeGuard guard("314159", t);
  std::vector<std::string> log;
  using V = CodeGuard::Verdict;
  EXPECT_EQ(guard.attempt("10.0.0.1", "314159", t, log), V::admitted);
  EXPECT_EQ(guard.attempt("10.0.0.2", std::nullopt, t, log), V::wrong_code);
  for (int i = 1; i < GuessBudget::kBurst; ++i)
    EXPECT_EQ(guard.attempt("10.1.0." + std::to_string(i), "000000", t, log), V::wrong_code) << i;
  ASSERT_EQ(log.size(), GuessBudget::kBurst + 1U) << "a line per address, and the lockdown's";
  EXPECT_EQ(log.front(), "wrong class code from 10.0.0.2");
  EXPECT_NE(log.back().find("whole server"), std::string::npos) << log.back();
  for (const auto& line : log) EXPECT_EQ(line.find("000000"), std::string::npos) << line;

  const struct {
    const char* peer;
    const char* code;
    V verdict;
  } during[] = {
      {"10.2.0.1", "314159", V::too_many_tries},  // new: not even the right code is looked at
      {"10.2.0.2", "000000", V::too_many_tries},
      {"10.0.0.1", "314159", V::admitted},  // in class before: checked as always
      {"10.0.0.1", "000001", V::wrong_code},
  };
  for (const auto& c : during) EXPECT_EQ(guard.attempt(c.peer, c.code, t + 30s, log), c.verdict) << c.peer;
  guard.vouch("10.3.0.1");
  EXPECT_EQ(guard.attempt("10.3.0.1", "314159", t + 30s, log), V::admitted) << "a session's own address";

  log.clear();
  guard.tick(t + 5min, log);
  ASSERT_EQ(log.size(), 2U);
  EXPECT_NE(log[0].find("refilled"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("2 attempts turned away"), std::string::npos) << log[1];
  EXPECT_EQ(guard.attempt("10.2.0.1", "314159", t + 5min, log), V::admitted);
}

// The teacher's code: once the whole server's budget is spent, an address
// that has logged in as the teacher before and this computer's own browser
// are checked as always; their own address's limit still holds.
TEST(Access, AnEmptyBudgetNeverShutsOutTheTeacher) {
  using namespace std::chrono_literals;
  const auto t = TeacherGuard::Clock::time_point{} + 1h;
  const std::string code = "kz7m4q9ttw2c";
  TeacherGuard guard(t);
  std::vector<std::string> log;
  using V = TeacherGuard::Verdict;
  EXPECT_EQ(guard.attempt(code, code, "10.0.0.1", t, log), V::admitted);
  for (int i = 0; i < GuessBudget::kBurst; ++i)
    EXPECT_EQ(guard.attempt(code, "wrong", "10.1.0." + std::to_string(i / 10), t, log), V::wrong_code) << i;
  const struct {
    const char* peer;
    std::optional<std::string> given;
    V verdict;
  } during[] = {
      {"10.2.0.1", code, V::too_many_tries},  // new: not even the right code is looked at
      {"10.0.0.1", code, V::admitted},        // logged in before
      {"127.0.0.1", code, V::admitted},       // this computer's own browser
      {"::1", code, V::admitted},
      {"::ffff:127.0.0.1", code, V::admitted},
      {"127.0.0.2", code, V::too_many_tries},  // another loopback address stands for another computer
      {"10.1.0.0", code, V::too_many_tries},   // shut out by its own wrong codes
      {"127.0.0.1", std::nullopt, V::wrong_code},
  };
  for (const auto& c : during)
    EXPECT_EQ(guard.attempt(code, c.given, c.peer, t + 30s, log), c.verdict) << c.peer;
  // The own computer's address is held to its own limit.
  for (int i = 1; i < AttemptLimiter::kMaxFailures; ++i)
    guard.attempt(code, "wrong", "127.0.0.1", t + 31s, log);
  EXPECT_EQ(guard.attempt(code, code, "127.0.0.1", t + 32s, log), V::too_many_tries);
  for (const auto& line : log) EXPECT_EQ(line.find(code), std::string::npos) << line;
}

// Addresses that logged in are remembered up to kMaxKnown; past that the one
// that came in longest ago waits out a lockdown as a new one does.
TEST(Access, TheTeachersAddressesAreRememberedUpToABound) {
  const auto t = TeacherGuard::Clock::time_point{} + std::chrono::hours(1);
  const std::string code = "kz7m4q9ttw2c";
  TeacherGuard guard(t);
  std::vector<std::string> log;
  for (std::size_t i = 0; i <= TeacherGuard::kMaxKnown; ++i)
    guard.attempt(code, code, "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200), t, log);
  for (int i = 0; i < GuessBudget::kBurst; ++i)
    guard.attempt(code, "wrong", "10.9.0." + std::to_string(i), t, log);
  using V = TeacherGuard::Verdict;
  EXPECT_EQ(guard.attempt(code, code, "10.0.0.0", t, log), V::too_many_tries) << "the first, forgotten";
  EXPECT_EQ(guard.attempt(code, code, "10.0.0.1", t, log), V::admitted);
}

TEST(Access, APeersWrongCodesAreLoggedOnceAMinute) {
  using namespace std::chrono_literals;
  const auto t = CodeGuard::Clock::time_point{} + 1h;
  CodeGuard guard("314159", t);
  std::vector<std::string> log;
  for (int i = 0; i < 5; ++i) guard.attempt("10.0.0.9", "1", t + i * 1s, log);
  EXPECT_EQ(log, std::vector<std::string>{"wrong class code from 10.0.0.9"});
  guard.attempt("10.0.0.9", "1", t + 61s, log);
  EXPECT_EQ(log.size(), 3U) << "the summary of four, and the next line";
  EXPECT_NE(log[1].find("4 more wrong class codes"), std::string::npos) << log[1];
  EXPECT_EQ(log[2], "wrong class code from 10.0.0.9");
}

}  // namespace
}  // namespace pcweb
