#pragma once

// One step of a second-order section in direct form I with normalised
// coefficients (a0 = 1): filters x in place and shifts the two input and two
// output histories. Shared by the biquad-based low-passes and the peaking
// equaliser; the order of the terms is part of their exact results.
namespace fn_filter_detail {

inline void direct_form_i_step(double& x, double a1, double a2, double b0, double b1, double b2,
                               double& y1, double& y2, double& x1, double& x2) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    y2 = y1;
    y1 = y;
    x2 = x1;
    x1 = x;
    x = y;
}

} // namespace fn_filter_detail
