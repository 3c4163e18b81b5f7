// The three sorting methods of the menu, ascending, in place on positions
// 1 to n of numbers (position 0 is not used; n at most 32000, the numbers
// the program holds), allocating nothing.
//
// They make exactly the comparisons and exchanges of the plain methods in
// plain_sorts.h and leave the same result, only faster: an exchange is
// written as the minimum and maximum of the two values, without a branch,
// and the bubble methods run many passes at once, each a step behind the
// one before it, in the lanes of the processor's vector registers.
#pragma once

#include <cstdint>

namespace sortbench {

// How the methods run: one position and one pass at a time, or in the
// 16-bit lanes of the vector registers of SSE2 (8 lanes), AVX2 (16) or
// AVX-512BW (32). Every path leaves the same numbers after every pass.
enum class Path { scalar, sse2, avx2, avx512bw };
inline constexpr Path all_paths[] = {Path::scalar, Path::sse2, Path::avx2, Path::avx512bw};

// "scalar", "SSE2", "AVX2", "AVX-512BW".
const char* path_name(Path path);

// The path is built into the program and the processor running it has the
// instructions. A path that is not runs as scalar.
bool path_supported(Path path);

// The widest supported path, chosen once: the one the methods without a
// path argument take.
Path fastest_path();

// Pass j of TRMAX: every position i from 1 to j is compared with position j
// and exchanged with it when greater.
void trmax_pass(std::int16_t numbers[], int j, Path path);
void TRMAX(std::int16_t numbers[], int n, Path path);
void TRMAX(std::int16_t numbers[], int n);

// `passes` bubble passes over positions 1 to n.
void bubble_passes(std::int16_t numbers[], int n, int passes, Path path);
void BUBLE(std::int16_t numbers[], int n, Path path);
void BUBLE(std::int16_t numbers[], int n);

// What BUBLESORT did: the passes it made up to and including the first pass
// without an exchange, and the exchanges in them.
struct BubleSortTally {
  long long passes = 0;
  long long exchanges = 0;
};
BubleSortTally BUBLESORT(std::int16_t numbers[], int n, Path path);
BubleSortTally BUBLESORT(std::int16_t numbers[], int n);

}  // namespace sortbench
