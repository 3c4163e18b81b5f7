// sortbench: times three simple sorts on a file of random numbers.
#pragma once

#include <array>
#include <cstdint>

namespace sortbench {

inline constexpr int numbers_capacity = 32000;

// The whole program state, zero at start except the menu cursor.
struct SortBench {
  // Positions 1 to numbers_capacity; position 0 is not used.
  std::array<std::int16_t, numbers_capacity + 1> numbers{};
  // The count asked for at the last count prompt: the sorts and the report
  // work on positions 1 to number_count.
  std::int16_t number_count = 0;
  std::int16_t menu_row = 2;  // screen row of the menu cursor, 2 to 6
  std::uint8_t last_key = 0;
  double start_time = 0;  // stopwatch readings around one sort
  double end_time = 0;
};

}  // namespace sortbench
