// The vector kernels of the sorting methods, written once for every width.
// Each instruction set's source file includes this header, compiled for
// that set, and builds its kernels from the lane operations below (Sse2,
// Avx2, Avx512bw: each only where the compiler targets its set).
//
// Everything here has internal linkage and nothing from the standard
// library is used: code compiled for a wider set must never stand in for a
// function of the same name in a file compiled for a narrower one.
#pragma once

// GCC 12's AVX-512 intrinsics take an undefined vector as the source of
// elements they never keep, and GCC then warns of an uninitialised value
// (GCC bug 105593): that warning is silenced for the intrinsics alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <cstddef>
#include <cstdint>

#include "sortbench/vector_kernels.h"

namespace sortbench::kernels {
namespace {

inline constexpr std::int16_t lowest = INT16_MIN;
inline constexpr std::int16_t highest = INT16_MAX;

// What a bubble group takes in at each step: a 128-bit vector whose top
// lane (7) holds the value of the next position.
struct Input {
  static __m128i value(std::int16_t v) { return _mm_insert_epi16(_mm_setzero_si128(), v, 7); }
  // The vector that ends at position p: no lane to insert.
  static __m128i ending_at(const std::int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 7));
  }
};

// The lane operations every width provides, with V its vector type:
//   splat, load, store, min, max (16-bit signed);
//   shift_in(v, in): lane 0 the top lane of `in`, lane i lane i - 1 of v;
//   top(v), bottom(v): the last and first lane;
//   splat_top(v): every lane the last lane of v;
//   any_greater(a, b): a lane of a greater than that of b;
//   count_greater(counts, a, b): counts plus 1 in the lanes where a > b;
//   running_max(v): lane i the largest of lanes 0 to i.

struct Sse2 {
  using V = __m128i;
  static constexpr int lanes = 8;

  static V splat(std::int16_t x) { return _mm_set1_epi16(x); }
  static V load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static void store(std::int16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
  static V min(V a, V b) { return _mm_min_epi16(a, b); }
  static V max(V a, V b) { return _mm_max_epi16(a, b); }
  static V shift_in(V v, __m128i in) { return _mm_or_si128(_mm_slli_si128(v, 2), _mm_srli_si128(in, 14)); }
  static std::int16_t top(V v) { return static_cast<std::int16_t>(_mm_extract_epi16(v, 7)); }
  static std::int16_t bottom(V v) { return static_cast<std::int16_t>(_mm_cvtsi128_si32(v)); }
  static V splat_top(V v) { return _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF); }
  static bool any_greater(V a, V b) { return _mm_movemask_epi8(_mm_cmpgt_epi16(a, b)) != 0; }
  static V count_greater(V counts, V a, V b) { return _mm_sub_epi16(counts, _mm_cmpgt_epi16(a, b)); }
  // Three steps, each taking the largest with the lanes 1, 2 and 4 below,
  // the smallest value standing in below lane 0.
  static V running_max(V v) {
    const V m = splat(lowest);
    v = max(v, _mm_or_si128(_mm_slli_si128(v, 2), _mm_srli_si128(m, 14)));
    v = max(v, _mm_or_si128(_mm_slli_si128(v, 4), _mm_srli_si128(m, 12)));
    return max(v, _mm_or_si128(_mm_slli_si128(v, 8), _mm_srli_si128(m, 8)));
  }
};

#if defined(__AVX2__)
// AVX2 shifts bytes only within each 128-bit half: a shift across the halves
// joins a byte shift with a permutation of the halves.
struct Avx2 {
  using V = __m256i;
  static constexpr int lanes = 16;

  static V splat(std::int16_t x) { return _mm256_set1_epi16(x); }
  static V load(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
  static void store(std::int16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
  static V min(V a, V b) { return _mm256_min_epi16(a, b); }
  static V max(V a, V b) { return _mm256_max_epi16(a, b); }
  // The halves [in, v's low half] give each half of v the lane below it.
  static V shift_in(V v, __m128i in) {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(_mm256_castsi128_si256(in), v, 0x20), 14);
  }
  static std::int16_t top(V v) { return static_cast<std::int16_t>(_mm256_extract_epi16(v, 15)); }
  static std::int16_t bottom(V v) {
    return static_cast<std::int16_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(v)));
  }
  static V splat_top(V v) {
    return _mm256_permutevar8x32_epi32(_mm256_shufflehi_epi16(v, 0xFF), _mm256_set1_epi32(7));
  }
  static bool any_greater(V a, V b) {
    const V greater = _mm256_cmpgt_epi16(a, b);
    return _mm256_testz_si256(greater, greater) == 0;
  }
  static V count_greater(V counts, V a, V b) { return _mm256_sub_epi16(counts, _mm256_cmpgt_epi16(a, b)); }
  // Each half as Sse2 does it, then the low half's largest into the high.
  static V running_max(V v) {
    const V m = splat(lowest);
    v = max(v, _mm256_or_si256(_mm256_slli_si256(v, 2), _mm256_srli_si256(m, 14)));
    v = max(v, _mm256_or_si256(_mm256_slli_si256(v, 4), _mm256_srli_si256(m, 12)));
    v = max(v, _mm256_or_si256(_mm256_slli_si256(v, 8), _mm256_srli_si256(m, 8)));
    const V half_tops = _mm256_shuffle_epi32(_mm256_shufflehi_epi16(v, 0xFF), 0xFF);
    return max(v, _mm256_permute2x128_si256(half_tops, m, 0x02));
  }
};
#endif

#if defined(__AVX512BW__)
// AVX-512BW permutes 16-bit lanes across the whole register in one step.
struct Avx512bw {
  using V = __m512i;
  static constexpr int lanes = 32;

  static V splat(std::int16_t x) { return _mm512_set1_epi16(x); }
  static V load(const std::int16_t* p) { return _mm512_loadu_si512(p); }
  static void store(std::int16_t* p, V v) { _mm512_storeu_si512(p, v); }
  static V min(V a, V b) { return _mm512_min_epi16(a, b); }
  static V max(V a, V b) { return _mm512_max_epi16(a, b); }
  // Lane i: (first + i) mod 32, an index of lanes.
  static V lane_numbers(int first) {
    alignas(64) static constexpr std::int16_t numbers[2 * lanes] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
        12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    return _mm512_loadu_si512(numbers + first);
  }
  // Lane 0 takes lane 7 of the second source (index 32 + 7), lane i lane
  // i - 1 of the first.
  static V shift_in(V v, __m128i in) {
    const V from = _mm512_mask_set1_epi16(lane_numbers(lanes - 1), 1, lanes + 7);
    return _mm512_permutex2var_epi16(v, from, _mm512_zextsi128_si512(in));
  }
  static std::int16_t top(V v) {
    return static_cast<std::int16_t>(_mm_extract_epi16(_mm512_extracti32x4_epi32(v, 3), 7));
  }
  static std::int16_t bottom(V v) { return static_cast<std::int16_t>(_mm512_cvtsi512_si32(v)); }
  static V splat_top(V v) { return _mm512_permutexvar_epi16(splat(lanes - 1), v); }
  static bool any_greater(V a, V b) { return _mm512_cmpgt_epi16_mask(a, b) != 0; }
  static V count_greater(V counts, V a, V b) {
    return _mm512_mask_sub_epi16(counts, _mm512_cmpgt_epi16_mask(a, b), counts, splat(-1));
  }
  // Every lane of each 128-bit quarter: its lane 3.
  static V quarter_lane3(V v) { return _mm512_shuffle_epi32(_mm512_shufflelo_epi16(v, 0xFF), _MM_PERM_AAAA); }
  // Every lane of each 128-bit quarter: its lane 7.
  static V quarter_tops(V v) { return _mm512_shuffle_epi32(_mm512_shufflehi_epi16(v, 0xFF), _MM_PERM_DDDD); }
  // Within each 64-bit group of four lanes by shifts (cheap: no lane
  // crosses the group), then within each 128-bit quarter the upper four
  // lanes take the largest of the lower four; last every quarter takes the
  // largest of the quarters before it, from the quarters' tops.
  static V running_max(V v) {
    v = _mm512_mask_max_epi16(v, 0xEEEEEEEE, v, _mm512_slli_epi64(v, 16));
    v = _mm512_mask_max_epi16(v, 0xCCCCCCCC, v, _mm512_slli_epi64(v, 32));
    v = _mm512_mask_max_epi16(v, 0xF0F0F0F0, v, quarter_lane3(v));
    const V tops = quarter_tops(v);
    const V top_before = _mm512_shuffle_i64x2(tops, tops, 0x90);  // quarters 0, 0, 1, 2
    const V two_tops = _mm512_max_epi16(tops, top_before);
    const V two_tops_before = _mm512_shuffle_i64x2(two_tops, two_tops, 0x40);  // quarters 0, 0, 0, 1
    v = _mm512_mask_max_epi16(v, 0xFFFFFF00, v, top_before);
    return _mm512_mask_max_epi16(v, 0xFFFF0000, v, two_tops_before);
  }
};
#endif

// Runs `passes` bubble passes (1 to K × lanes) over positions 1 to n, all at
// once. Pass p runs in lane p / K of vector p % K. Each step every pass
// compares its carry with what the pass before it left behind one step
// earlier: the same lane of the vector before, or for vector 0 the lane
// below in the last vector, so only one vector is shifted a step. Pass
// p + 1 thus works on position i only once pass p has left positions i and
// i + 1 finished.
// The stream is framed by the smallest value before the numbers and the
// largest after them: neither is ever exchanged (the comparison is strict),
// they only fill and empty the pipeline. The passes beyond `passes` carry
// the largest value from the start, so they hand on what they take in.
// With Count, swap_counts[p] gets the exchanges of pass p (at most n - 1,
// so 16 bits hold them for n <= 32000).
template <class Ops, int K, bool Count>
void bubble_group_of(std::int16_t numbers[], int n, int passes, std::int16_t swap_counts[]) {
  using V = typename Ops::V;
  constexpr int lanes = Ops::lanes;
  constexpr int group = K * lanes;
  constexpr std::size_t vectors = K;
  V carry[vectors];
  V left[vectors];  // what each pass left behind in the last step
  V swaps[vectors];
  for (int k = 0; k < K; ++k) {
    alignas(64) std::int16_t start[std::size_t{lanes}];
    for (int q = 0; q < lanes; ++q) start[q] = q * K + k < passes ? lowest : highest;
    carry[k] = Ops::load(start);
    left[k] = Ops::splat(lowest);
    swaps[k] = Ops::splat(0);
  }

  const auto compare = [&](int k, V next) {
    if constexpr (Count) swaps[k] = Ops::count_greater(swaps[k], carry[k], next);
    left[k] = Ops::min(carry[k], next);
    carry[k] = Ops::max(carry[k], next);
  };
  // Unrolled, so that the vectors stay in registers.
  const auto step = [&](__m128i in) {
    const V first = Ops::shift_in(left[K - 1], in);
#pragma GCC unroll 16
    for (int k = K - 1; k >= 1; --k) compare(k, left[k - 1]);
    compare(0, first);
    return Ops::top(left[K - 1]);
  };

  // Position t is read at step t. A pass takes its first value without a
  // comparison, so it is two steps behind the pass before it; a pass that
  // hands on is one step behind. The last pass leaves position t - lag
  // finished at step t.
  const int lag = passes + group - 1;
  const int filled = n < lag ? n : lag;
  int t = 1;
  for (; t <= filled; ++t) step(Input::value(numbers[t]));
  for (; t <= lag; ++t) step(Input::value(highest));
  for (; t <= n; ++t) numbers[t - lag] = step(Input::ending_at(numbers + t));
  for (; t <= n + lag; ++t) numbers[t - lag] = step(Input::value(highest));

  if constexpr (Count) {
    alignas(64) std::int16_t lane_counts[std::size_t{lanes}];
    for (int k = 0; k < K; ++k) {
      Ops::store(lane_counts, swaps[k]);
      for (int q = 0; q < lanes; ++q) swap_counts[q * K + k] = lane_counts[q];
    }
  }
}

template <class Ops, int K>
void bubble_group(std::int16_t numbers[], int n, int passes, std::int16_t swap_counts[]) {
  static_assert(K * Ops::lanes <= max_group_passes);
  if (swap_counts != nullptr) {
    bubble_group_of<Ops, K, true>(numbers, n, passes, swap_counts);
  } else {
    bubble_group_of<Ops, K, false>(numbers, n, passes, nullptr);
  }
}

// TRMAX over the blocks of lanes positions from i that lie before j, with
// `largest` the largest value met so far; gives the position after them.
// A block none of whose values passes the largest so far is left as it is
// (no exchange). Otherwise the largest value before each position of the
// block is the running maximum within the block, shifted by one lane,
// joined with the largest before the block.
template <class Ops>
int trmax_blocks(std::int16_t numbers[], int i, int j, std::int16_t& largest) {
  using V = typename Ops::V;
  V before = Ops::splat(largest);
  for (; i + Ops::lanes <= j; i += Ops::lanes) {
    const V values = Ops::load(numbers + i);
    // no branch
    const V upto = Ops::running_max(values);
    const V upto_previous = Ops::shift_in(upto, Input::value(lowest));
    Ops::store(numbers + i, Ops::min(values, Ops::max(upto_previous, before)));
    before = Ops::max(before, Ops::splat_top(upto));
  }
  largest = Ops::bottom(before);
  return i;
}

// Pass j of TRMAX (j >= 2) in blocks of each width in turn, widest first,
// then one position at a time. Position j holds the largest value met so
// far; each position keeps the smaller of its value and that largest.
template <class... Ops>
void trmax_pass(std::int16_t numbers[], int j) {
  std::int16_t largest = numbers[j];
  int i = 1;
  ((i = trmax_blocks<Ops>(numbers, i, j, largest)), ...);
  for (; i <= j - 1; ++i) {
    const std::int16_t value = numbers[i];
    numbers[i] = value < largest ? value : largest;
    largest = value < largest ? largest : value;
  }
  numbers[j] = largest;
}

}  // namespace
}  // namespace sortbench::kernels
