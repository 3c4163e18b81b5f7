// The clock and random numbers.
#pragma once

#include <cstdint>

namespace con {

// Seeds the random numbers from the clock, in whole seconds: two runs
// started within the same second draw the same numbers.
void randomize();
void seed_random(std::uint32_t seed);
// A uniform draw from 0 to n - 1 (0 when n < 1).
int random_below(int n);

struct TimeOfDay {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;  // microseconds of the second / 10000
};
TimeOfDay time_of_day();  // local time

}  // namespace con
