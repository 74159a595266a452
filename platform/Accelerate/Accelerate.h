// Vector routines of the signal path, with exact scalar semantics: each
// element is computed on its own, in order, in the type given; no fused or
// reassociated arithmetic. No allocation, no lock: any thread, the audio
// thread included.
#pragma once

#include <cstddef>

using vDSP_Stride = long;          // element step; may be negative
using vDSP_Length = unsigned long; // element count

// D[i * ID] = min(max(A[i * IA], *B), *C) for i in 0 .. N-1, where max(a, lo)
// is lo when a < lo, else a, and min(a, hi) is hi when hi < a, else a; so a
// NaN element passes through unchanged.
void vDSP_vclip(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D,
                vDSP_Stride ID, vDSP_Length N);
