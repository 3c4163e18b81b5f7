// One attempt per pupil cookie, and the rate of quiz starts per address.
#include "pcweb/sessions/attempts.h"

#include <gtest/gtest.h>

#include <string>

namespace pcweb {
namespace {

using namespace std::chrono_literals;
using Clock = StartRate::Clock;

TEST(PupilAttempts, ATestEndedUnderACookieIsDoneUntilANewLesson) {
  PupilAttempts attempts;
  EXPECT_FALSE(attempts.done("a"));
  attempts.test_ended("a");
  attempts.test_ended("");  // a start without a cookie marks nobody
  EXPECT_TRUE(attempts.done("a"));
  EXPECT_FALSE(attempts.done("b"));
  EXPECT_FALSE(attempts.done(""));
  attempts.clear();
  EXPECT_FALSE(attempts.done("a"));
}

TEST(StartRate, TheRuleScalesWithThePlacesOfAnAddress) {
  const struct {
    int per_address;
    int burst;
    Clock::duration every;
  } cases[] = {{3, 3, 40s}, {1, 1, 120s}, {0, 1, 120s}, {40, 40, 3s}, {1500, 1500, 3s}, {30000, 2000, 3s}};
  for (const auto& c : cases) {
    const StartRate rate = StartRate::for_places(c.per_address);
    EXPECT_EQ(rate.burst(), c.burst) << c.per_address;
    EXPECT_EQ(rate.every(), c.every) << c.per_address;
    // Even a whole school behind one address cannot fill the register
    // (32,767 lines) within a day.
    EXPECT_LT(rate.burst() + 24h / rate.every(), 32767) << c.per_address;
  }
}

TEST(StartRate, ABurstThenOneEveryInterval) {
  StartRate rate(3, 40s);
  const auto t0 = Clock::now();
  EXPECT_TRUE(rate.available("10.0.0.1", t0));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rate.take("10.0.0.1", t0));
  EXPECT_FALSE(rate.available("10.0.0.1", t0)) << "looking takes nothing";
  EXPECT_FALSE(rate.take("10.0.0.1", t0));
  EXPECT_TRUE(rate.take("10.0.0.2", t0)) << "each address has its own";
  EXPECT_FALSE(rate.take("10.0.0.1", t0 + 39s));
  EXPECT_TRUE(rate.take("10.0.0.1", t0 + 41s));
  EXPECT_FALSE(rate.take("10.0.0.1", t0 + 42s));
  // A long pause gives back the burst, never more.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rate.take("10.0.0.1", t0 + 24h));
  EXPECT_FALSE(rate.take("10.0.0.1", t0 + 24h));
}

}  // namespace
}  // namespace pcweb
