// The sorting kernels of each vector instruction set, as sorting.cpp calls
// them. Each set lives in a source file of its own, compiled for that set
// (sorting_sse2.cpp, sorting_avx2.cpp, sorting_avx512bw.cpp); sorting.cpp
// calls a set's kernels only once the processor has been seen to have it.
#pragma once

#include <cstdint>

namespace sortbench::kernels {

// The most passes a group of any set runs at once.
inline constexpr int max_group_passes = 256;

struct Kernels {
  // Passes run at once by one group: lanes of a vector times vectors.
  int group_passes;
  // Runs `passes` bubble passes (1 to group_passes) over positions 1 to n
  // (n >= 2). With swap_counts, swap_counts[p] gets the exchanges of pass p
  // for every p below group_passes; passes beyond `passes` are then
  // meaningless.
  void (*bubble_group)(std::int16_t numbers[], int n, int passes, std::int16_t swap_counts[]);
  // Pass j of TRMAX (j >= 2).
  void (*trmax_pass)(std::int16_t numbers[], int j);
};

#if defined(SORTBENCH_VECTOR_KERNELS)
extern const Kernels sse2;
extern const Kernels avx2;
extern const Kernels avx512bw;
#endif

}  // namespace sortbench::kernels
