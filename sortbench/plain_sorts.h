// The three sorting methods written the straightforward way: an exchange
// through a buffer whenever the comparison holds, one pass after another.
// They are the yardstick for the fast methods in sorting.h, which must make
// the same comparisons and exchanges and leave the same result.
// Positions 1 to n of numbers are sorted; position 0 is not used.
#pragma once

#include <cstdint>

namespace sortbench::plain {

inline void exchange(std::int16_t numbers[], int p, int q) {
  const std::int16_t buffer = numbers[p];
  numbers[p] = numbers[q];
  numbers[q] = buffer;
}

// Pass j of TRMAX: position j ends up holding the largest of 1 to j.
inline void trmax_pass(std::int16_t numbers[], int j) {
  for (int i = 1; i <= j; ++i) {
    if (numbers[i] > numbers[j]) exchange(numbers, i, j);
  }
}

inline void TRMAX(std::int16_t numbers[], int n) {
  for (int j = n; j >= 2; --j) trmax_pass(numbers, j);
}

// One bubble pass over positions 1 to n; gives the number of exchanges.
inline int bubble_pass(std::int16_t numbers[], int n) {
  int swap_count = 0;
  for (int i = 1; i <= n - 1; ++i) {
    if (numbers[i + 1] < numbers[i]) {
      ++swap_count;
      exchange(numbers, i, i + 1);
    }
  }
  return swap_count;
}

inline void BUBLE(std::int16_t numbers[], int n) {
  for (int pass = 1; pass <= n - 1; ++pass) bubble_pass(numbers, n);
}

// Gives the number of passes made.
inline int BUBLESORT(std::int16_t numbers[], int n) {
  int passes = 0;
  int swap_count;
  do {
    swap_count = bubble_pass(numbers, n);
    ++passes;
  } while (swap_count != 0);
  return passes;
}

}  // namespace sortbench::plain
