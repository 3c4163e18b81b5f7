// The three sorting methods of the menu, ascending, in place on positions
// 1 to n of numbers (position 0 is not used; n at most 32000, the numbers
// the program holds), allocating nothing.
//
// They make exactly the comparisons and exchanges of the plain methods in
// plain_sorts.h and leave the same result, only faster: an exchange is
// written as the minimum and maximum of the two values, without a branch,
// and the bubble methods run several passes at once, each a step behind the
// one before it.
#pragma once

#include <cstdint>

namespace sortbench {

// Pass j of TRMAX: every position i from 1 to j is compared with position j
// and exchanged with it when greater.
void trmax_pass(std::int16_t numbers[], int j);
void TRMAX(std::int16_t numbers[], int n);

// `passes` bubble passes over positions 1 to n.
void bubble_passes(std::int16_t numbers[], int n, int passes);
void BUBLE(std::int16_t numbers[], int n);

// What BUBLESORT did: the passes it made up to and including the first pass
// without an exchange, and the exchanges in them.
struct BubleSortTally {
  long long passes = 0;
  long long exchanges = 0;
};
BubleSortTally BUBLESORT(std::int16_t numbers[], int n);

}  // namespace sortbench
