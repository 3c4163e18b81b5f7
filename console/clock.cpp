// The clock and the random draws: seeding, uniform draws, time of day.
#include "console/clock.h"

#include <sys/time.h>

#include <ctime>
#include <random>

namespace con {

namespace {
std::mt19937& generator() {
  static std::mt19937 g;  // NOLINT(cert-msc51-cpp): a fixed sequence until randomize(), as on the PC
  return g;
}
}  // namespace

void randomize() { seed_random(static_cast<std::uint32_t>(std::time(nullptr))); }

void seed_random(std::uint32_t seed) { generator().seed(seed); }

int random_below(int n) {
  if (n < 1) return 0;
  return std::uniform_int_distribution<int>(0, n - 1)(generator());
}

TimeOfDay time_of_day() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const time_t seconds = tv.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 10000)};
}

}  // namespace con
