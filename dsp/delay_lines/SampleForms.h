#pragma once

#include "dsp/delay_lines/FN_Frame.h"

namespace fn_fractional_delay_detail {

// The sample-by-reference forms of a fractional delay line's write and read
// (one sample, or a left and a right sample) over its frame forms, for the
// line and for its cursor alike: Derived has write(Frame) and
// read(delay) -> Frame.
template <class Derived, int C> class SampleForms {
  public:
    // Stores one frame at the write position and advances.
    void write_frame(double sample) requires(C == 1) { derived().write(sample); }
    void write_frame(double left, double right) requires(C == 2) {
        derived().write(fn_stereo::Pair{left, right});
    }
    // Writes the frame interpolated at `delay` seconds to the output(s).
    void read_at_delay(double* out, double delay_seconds) const requires(C == 1) {
        *out = derived().read(delay_seconds);
    }
    void read_at_delay(double* left, double* right, double delay_seconds) const requires(C == 2) {
        fn_frame::split(derived().read(delay_seconds), left, right);
    }

  private:
    Derived& derived() { return static_cast<Derived&>(*this); }
    const Derived& derived() const { return static_cast<const Derived&>(*this); }
};

} // namespace fn_fractional_delay_detail
