// The three methods: plain, and many passes at once in vector lanes.
#include "sortbench/sorting.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sortbench {

namespace {

// One bubble pass over positions 1 to n, n >= 2. The larger value of each
// compared pair travels on in `carry`, the smaller one stays behind, which
// is what the exchange does. Gives the number of exchanges.
int bubble_pass(std::int16_t numbers[], int n) {
  int swap_count = 0;
  std::int16_t carry = numbers[1];
  for (int i = 1; i <= n - 1; ++i) {
    const std::int16_t next = numbers[i + 1];
    swap_count += next < carry;
    numbers[i] = std::min(carry, next);
    carry = std::max(carry, next);
  }
  numbers[n] = carry;
  return swap_count;
}

#if defined(__SSE2__)

// Passes run at once by one group: each 16-bit lane of a vector is one pass,
// a step behind the lane before it.
constexpr int group_vectors = 2;
constexpr int group_passes = 8 * group_vectors;

// Runs group_passes bubble passes over positions 1 to n (n >= 2). Lane q
// keeps the carry of its pass; each step every lane compares its carry with
// what the lane before it left behind one step earlier, so pass p + 1 works
// on position i only once pass p has left positions i and i + 1 finished.
// The stream is framed by the smallest value before the numbers and the
// largest after them: neither is ever exchanged (the comparison is strict),
// they only fill and empty the pipeline. With Count, swap_counts[p] gets the
// exchanges of pass p (at most n - 1, so 16 bits hold them for n <= 32000).
template <bool Count>
void bubble_group(std::int16_t numbers[], int n, std::int16_t swap_counts[group_passes]) {
  const __m128i smallest = _mm_set1_epi16(INT16_MIN);
  const __m128i largest_in_lane0 = _mm_cvtsi32_si128(INT16_MAX);
  __m128i carry[group_vectors];
  __m128i left[group_vectors];  // what each lane left behind in the last step
  __m128i swaps[group_vectors];
  for (int k = 0; k < group_vectors; ++k) {
    carry[k] = smallest;
    left[k] = smallest;
    swaps[k] = _mm_setzero_si128();
  }

  const auto step = [&](__m128i in) {
    __m128i next[group_vectors];
    next[0] = _mm_or_si128(_mm_slli_si128(left[0], 2), in);
    for (int k = 1; k < group_vectors; ++k) {
      next[k] = _mm_or_si128(_mm_slli_si128(left[k], 2), _mm_srli_si128(left[k - 1], 14));
    }
    for (int k = 0; k < group_vectors; ++k) {
      if constexpr (Count) swaps[k] = _mm_sub_epi16(swaps[k], _mm_cmpgt_epi16(carry[k], next[k]));
      left[k] = _mm_min_epi16(carry[k], next[k]);
      carry[k] = _mm_max_epi16(carry[k], next[k]);
    }
    return static_cast<std::int16_t>(_mm_extract_epi16(left[group_vectors - 1], 7));
  };
  const auto number_in_lane0 = [&](int t) {
    return _mm_cvtsi32_si128(static_cast<std::uint16_t>(numbers[t]));
  };

  // Position t is read at step t. A pass takes its first value without a
  // comparison, so each lane is two steps behind the lane before it in
  // positions, and the last pass leaves position t - lag finished at step t.
  constexpr int lag = 2 * group_passes - 1;
  int t = 1;
  for (; t <= std::min(n, lag); ++t) step(number_in_lane0(t));
  for (; t <= lag; ++t) step(largest_in_lane0);
  for (; t <= n; ++t) numbers[t - lag] = step(number_in_lane0(t));
  for (; t <= n + lag; ++t) numbers[t - lag] = step(largest_in_lane0);

  if constexpr (Count) {
    for (int k = 0; k < group_vectors; ++k) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(swap_counts + 8 * k), swaps[k]);
    }
  }
}

#endif

}  // namespace

void trmax_pass(std::int16_t numbers[], int j) {
  // Position j always holds the largest value met so far: each position i
  // keeps the smaller of its value and that largest one. Comparing position
  // j with itself at i = j never exchanges.
  std::int16_t largest = numbers[j];
  int i = 1;
#if defined(__SSE2__)
  // Eight positions at a time: the largest value before each of them is the
  // running maximum within the eight, shifted by one lane, joined with the
  // largest value before the eight.
  const __m128i smallest_lane0 = _mm_cvtsi32_si128(0x8000);
  const __m128i smallest_lanes01 = _mm_cvtsi32_si128(static_cast<int>(0x80008000U));
  const __m128i smallest_lanes0123 = _mm_set_epi16(0, 0, 0, 0, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN);
  __m128i before = _mm_set1_epi16(largest);
  for (; i + 7 <= j - 1; i += 8) {
    __m128i* block = reinterpret_cast<__m128i*>(numbers + i);
    const __m128i values = _mm_loadu_si128(block);
    __m128i upto = _mm_max_epi16(values, _mm_or_si128(_mm_slli_si128(values, 2), smallest_lane0));
    upto = _mm_max_epi16(upto, _mm_or_si128(_mm_slli_si128(upto, 4), smallest_lanes01));
    upto = _mm_max_epi16(upto, _mm_or_si128(_mm_slli_si128(upto, 8), smallest_lanes0123));
    const __m128i upto_previous = _mm_or_si128(_mm_slli_si128(upto, 2), smallest_lane0);
    _mm_storeu_si128(block, _mm_min_epi16(values, _mm_max_epi16(upto_previous, before)));
    const __m128i block_largest = _mm_shuffle_epi32(_mm_shufflehi_epi16(upto, 0xFF), 0xFF);
    before = _mm_max_epi16(before, block_largest);
  }
  largest = static_cast<std::int16_t>(_mm_cvtsi128_si32(before));
#endif
  for (; i <= j - 1; ++i) {
    const std::int16_t value = numbers[i];
    numbers[i] = std::min(value, largest);
    largest = std::max(value, largest);
  }
  numbers[j] = largest;
}

void TRMAX(std::int16_t numbers[], int n) {
  for (int j = n; j >= 2; --j) trmax_pass(numbers, j);
}

void bubble_passes(std::int16_t numbers[], int n, int passes) {
  if (n < 2) return;
#if defined(__SSE2__)
  for (; passes >= group_passes; passes -= group_passes) bubble_group<false>(numbers, n, nullptr);
#endif
  for (; passes > 0; --passes) bubble_pass(numbers, n);
}

void BUBLE(std::int16_t numbers[], int n) { bubble_passes(numbers, n, n - 1); }

BubleSortTally BUBLESORT(std::int16_t numbers[], int n) {
  BubleSortTally tally;
  if (n < 2) {
    tally.passes = 1;  // the one pass compares nothing
    return tally;
  }
#if defined(__SSE2__)
  // The passes of a group after one without an exchange find the numbers in
  // order and change nothing; they are not counted.
  std::int16_t swap_counts[group_passes];
  for (;;) {
    bubble_group<true>(numbers, n, swap_counts);
    for (const std::int16_t swap_count : swap_counts) {
      ++tally.passes;
      tally.exchanges += swap_count;
      if (swap_count == 0) return tally;
    }
  }
#else
  int swap_count;
  do {
    swap_count = bubble_pass(numbers, n);
    ++tally.passes;
    tally.exchanges += swap_count;
  } while (swap_count != 0);
  return tally;
#endif
}

}  // namespace sortbench
