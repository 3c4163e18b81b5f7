// The sorting kernels in AVX2 registers: 16 lanes. Compiled for AVX2 and
// called only on a processor that has it.
#include "sortbench/vector_kernels.h"
#include "sortbench/vector_sorts.h"

namespace sortbench::kernels {

const Kernels avx2 = {4 * Avx2::lanes, bubble_group<Avx2, 4>, trmax_pass<Avx2, Sse2>};

}  // namespace sortbench::kernels
