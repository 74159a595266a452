#pragma once

#include <cstring>

// A stereo frame {left, right} as one two-lane vector, so the work both
// channels share runs as one operation per step. Each lane's arithmetic is
// the scalar arithmetic, so results are bit-identical to channel-by-channel
// code.
namespace fn_stereo {

typedef double Pair __attribute__((vector_size(16)));

// Two neighbouring doubles, at any alignment.
inline Pair load(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(double* p, Pair v) {
    std::memcpy(p, &v, sizeof v);
}

inline Pair both(double x) {
    return Pair{x, x};
}

} // namespace fn_stereo
