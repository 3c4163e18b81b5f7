// The sorting kernels in AVX-512 registers with the 16-bit operations of
// AVX-512BW: 32 lanes. Compiled for AVX-512BW and called only on a
// processor that has it.
#include "sortbench/vector_kernels.h"
#include "sortbench/vector_sorts.h"

namespace sortbench::kernels {

const Kernels avx512bw = {4 * Avx512bw::lanes, bubble_group<Avx512bw, 4>, trmax_pass<Avx512bw, Avx2, Sse2>};

}  // namespace sortbench::kernels
