#include "platform/Accelerate/Accelerate.h"

void vDSP_vsmulD(const double* A, vDSP_Stride IA, const double* B, double* C, vDSP_Stride IC,
                 vDSP_Length N) {
    const double scale = *B;
    if (IA == 1 && IC == 1) {
        // Contiguous: a loop the compiler can vectorise.
        for (vDSP_Length i = 0; i < N; ++i)
            C[i] = A[i] * scale;
        return;
    }
    for (vDSP_Length i = 0; i < N; ++i) {
        const vDSP_Stride n = static_cast<vDSP_Stride>(i);
        C[n * IC] = A[n * IA] * scale;
    }
}

void vDSP_vclip(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D,
                vDSP_Stride ID, vDSP_Length N) {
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
        const vDSP_Stride n = static_cast<vDSP_Stride>(i);
        float value = A[n * IA];
        if (value < low)
            value = low;
        if (high < value)
            value = high;
        D[n * ID] = value;
    }
}
