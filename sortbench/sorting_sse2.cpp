// The sorting kernels in SSE2 registers: 8 lanes, which every x86-64
// processor has.
#include "sortbench/vector_kernels.h"
#include "sortbench/vector_sorts.h"

namespace sortbench::kernels {

const Kernels sse2 = {4 * Sse2::lanes, bubble_group<Sse2, 4>, trmax_pass<Sse2>};

}  // namespace sortbench::kernels
