/*
 * Limits a strided float array to a range, with a separate loop for contiguous data.
 */
#include "platform/Accelerate/Accelerate.h"

void vDSP_vclip(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D,
                vDSP_Stride ID, vDSP_Length N) {
    // Both bounds are read before any write, so output overlapping them cannot change the limits
    // midway.
    const float low = *B;
    const float high = *C;
    if (IA == 1 && ID == 1) {
        // Contiguous: a loop the compiler can vectorise.
        for (vDSP_Length i = 0; i < N; ++i) {
            float value = A[i];
            value = (value < low) ? low : value;
            value = (high < value) ? high : value;
            D[i] = value;
        }
        return;
    }
    for (vDSP_Length i = 0; i < N; ++i) {
        // The signed index lets a negative step walk backwards: with IA = -2, i = 3 reads A[-6].
        const vDSP_Stride n = static_cast<vDSP_Stride>(i);
        float value = A[n * IA];
        if (value < low)
            value = low;
        if (high < value)
            value = high;
        D[n * ID] = value;
    }
}
