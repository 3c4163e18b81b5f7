// The sorting methods: the scalar path, and the choice of a vector path and
// the passes it runs in groups (the vector kernels are in vector_sorts.h).
#include "sortbench/sorting.h"

#include <algorithm>

#include "sortbench/vector_kernels.h"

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

// Position j always holds the largest value met so far: each position i
// keeps the smaller of its value and that largest one. Comparing position j
// with itself at i = j never exchanges.
void scalar_trmax_pass(std::int16_t numbers[], int j) {
  std::int16_t largest = numbers[j];
  for (int i = 1; i <= j - 1; ++i) {
    const std::int16_t value = numbers[i];
    numbers[i] = std::min(value, largest);
    largest = std::max(value, largest);
  }
  numbers[j] = largest;
}

// The kernels of a supported vector path; none for scalar or a path the
// processor lacks, which then runs as scalar.
const kernels::Kernels* vector_kernels(Path path) {
  if (!path_supported(path)) return nullptr;
#if defined(SORTBENCH_VECTOR_KERNELS)
  switch (path) {
    case Path::sse2: return &kernels::sse2;
    case Path::avx2: return &kernels::avx2;
    case Path::avx512bw: return &kernels::avx512bw;
    case Path::scalar: break;
  }
#endif
  return nullptr;
}

}  // namespace

const char* path_name(Path path) {
  switch (path) {
    case Path::scalar: return "scalar";
    case Path::sse2: return "SSE2";
    case Path::avx2: return "AVX2";
    case Path::avx512bw: return "AVX-512BW";
  }
  return "?";
}

bool path_supported(Path path) {
  if (path == Path::scalar) return true;
#if defined(SORTBENCH_VECTOR_KERNELS)
  switch (path) {
    case Path::sse2: return true;  // part of x86-64
    case Path::avx2: return __builtin_cpu_supports("avx2") != 0;
    case Path::avx512bw:
      return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
    case Path::scalar: break;
  }
#endif
  return false;
}

Path fastest_path() {
  static const Path fastest = [] {
    Path widest = Path::scalar;
    for (const Path path : all_paths) {
      if (path_supported(path)) widest = path;
    }
    return widest;
  }();
  return fastest;
}

void trmax_pass(std::int16_t numbers[], int j, Path path) {
  if (j < 2) return;
  const kernels::Kernels* k = vector_kernels(path);
  if (k != nullptr) {
    k->trmax_pass(numbers, j);
  } else {
    scalar_trmax_pass(numbers, j);
  }
}

void TRMAX(std::int16_t numbers[], int n, Path path) {
  const kernels::Kernels* k = vector_kernels(path);
  for (int j = n; j >= 2; --j) {
    if (k != nullptr) {
      k->trmax_pass(numbers, j);
    } else {
      scalar_trmax_pass(numbers, j);
    }
  }
}

void TRMAX(std::int16_t numbers[], int n) { TRMAX(numbers, n, fastest_path()); }

void bubble_passes(std::int16_t numbers[], int n, int passes, Path path) {
  if (n < 2) return;
  const kernels::Kernels* k = vector_kernels(path);
  if (k != nullptr) {
    for (; passes > 0; passes -= k->group_passes) {
      k->bubble_group(numbers, n, std::min(passes, k->group_passes), nullptr);
    }
  }
  for (; passes > 0; --passes) bubble_pass(numbers, n);
}

void BUBLE(std::int16_t numbers[], int n, Path path) { bubble_passes(numbers, n, n - 1, path); }

void BUBLE(std::int16_t numbers[], int n) { BUBLE(numbers, n, fastest_path()); }

BubleSortTally BUBLESORT(std::int16_t numbers[], int n, Path path) {
  BubleSortTally tally;
  if (n < 2) {
    tally.passes = 1;  // the one pass compares nothing
    return tally;
  }
  const kernels::Kernels* k = vector_kernels(path);
  if (k != nullptr) {
    // The passes of a group after one without an exchange find the numbers
    // in order and change nothing; they are not counted.
    std::int16_t swap_counts[kernels::max_group_passes];
    for (;;) {
      k->bubble_group(numbers, n, k->group_passes, swap_counts);
      for (int p = 0; p < k->group_passes; ++p) {
        ++tally.passes;
        tally.exchanges += swap_counts[p];
        if (swap_counts[p] == 0) return tally;
      }
    }
  }
  int swap_count;
  do {
    swap_count = bubble_pass(numbers, n);
    ++tally.passes;
    tally.exchanges += swap_count;
  } while (swap_count != 0);
  return tally;
}

BubleSortTally BUBLESORT(std::int16_t numbers[], int n) { return BUBLESORT(numbers, n, fastest_path()); }

}  // namespace sortbench
