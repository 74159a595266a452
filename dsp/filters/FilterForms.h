#pragma once

#include <cstdint>

namespace fn_filter_detail {

// process_frame and process_block of a filter of C channels (one sample, or
// a left and a right sample, filtered in place) over Derived::step(x, c),
// which filters one sample of channel c with that channel's own state. Every
// frame is filtered in order; in stereo the left sample before the right.
template <class Derived, int C> class FilterForms {
  public:
    void process_frame(double& x) requires(C == 1) { derived().step(x, 0); }
    void process_frame(double& left, double& right) requires(C == 2) {
        derived().step(left, 0);
        derived().step(right, 1);
    }
    void process_block(double* buffer, std::uint32_t count) requires(C == 1) {
        for (std::uint32_t i = 0; i < count; ++i)
            derived().step(buffer[i], 0);
    }
    void process_block(double* left, double* right, std::uint32_t count) requires(C == 2) {
        for (std::uint32_t i = 0; i < count; ++i) {
            derived().step(left[i], 0);
            derived().step(right[i], 1);
        }
    }

  private:
    Derived& derived() { return static_cast<Derived&>(*this); }
};

// The histories of one channel of a direct-form-I section: the last two
// outputs, then the last two inputs.
struct History {
    double y1;
    double y2;
    double x1;
    double x2;
};

} // namespace fn_filter_detail
