// The shading laws of the editor's drawing style: pure functions of the
// position t in [0, 1] (and of the colours or constants of the element), and
// the CGFunction callbacks that evaluate them for Quartz. With d = |1 - 2t|
// and e = 1 - d. Results may leave [0, 1]; the functions' range clips them.
#pragma once

#include "platform/CoreGraphics/CGFunction.h"

namespace fn_kit {

struct RGB {
    double r, g, b;
};
struct RGBA {
    double r, g, b, a;
    bool operator==(const RGBA&) const = default;
};

// The window of a shine band and the factor on its alpha.
struct Shine_Band {
    double window_low;
    double window_high;
    double alpha_scale;
};

// Background panel: g = 1 - d/2, the tint scaled by g, opaque.
RGBA background_panel(double t, RGB tint);
// Background sidebars: v = 0.25 + 0.75 (1 - |cos(pi t)|), single-precision cosine.
RGBA background_sidebars(double t, RGB tint);
// Grey bump: v = 0.1 e, opaque grey.
RGBA grey_bump(double t);
// Shine band: (e, e, e, a), a = 0.15 (1 - u^2) with u = (t - 0.35) * 3.333333 - 0.5
// inside the band's window (ends included), else 0; a times the alpha scale.
RGBA shine_band(double t, const Shine_Band& band);
// Cap fade: f = cos^2(pi t / 2) (single-precision cosine), A f + B (1 - f), opaque.
RGBA cap_fade(double t, RGB a, RGB b);
// Radial cap blend: s = t below 0.15, else t^2; A (1 - s) + B s, opaque.
RGBA radial_cap_blend(double t, RGB a, RGB b);
// Knob edge blend: every channel A d + B e.
RGBA knob_edge_blend(double t, RGBA a, RGBA b);
// Knob shine: s = 1 - 4 |t - 0.5|^0.75 (single-precision power); A (1 - s) + B s.
RGBA knob_shine(double t, RGBA a, RGBA b);
// Knob rings: m = |cos(8 pi t)| (single-precision cosine); A m + B (1 - m).
RGBA knob_rings(double t, RGBA a, RGBA b);

// Two-colour info blocks, owned by the shading function they are handed to.
// Eight doubles: A's R, G, B, A then B's. Null when memory runs out.
double* new_two_color_info(RGBA a, RGBA b);
// Six doubles: A's R, G, B then B's (the radial end caps).
double* new_radial_cap_info(RGB a, RGB b);
// Frees a block of either size; null is ignored.
void release_two_color_info(void* info);

// Evaluate callbacks (one input, four outputs). info:
//   bg_panel_evaluate, bg_sidebars_evaluate: const RGB* tint
//   grey_bump_evaluate: unused (the strip widgets' body panel)
//   shine_overlay_evaluate: const Shine_Band*
//   cap_fade_evaluate: eight-double block (the strip widgets' caps)
//   two_color_span_evaluate: six-double block (the menu's radial caps)
//   knob_body_panel_evaluate, knob_shine_evaluate, knob_rings_evaluate:
//   eight-double block
void bg_panel_evaluate(void* info, const CGFloat* in, CGFloat* out);
void bg_sidebars_evaluate(void* info, const CGFloat* in, CGFloat* out);
void grey_bump_evaluate(void* info, const CGFloat* in, CGFloat* out);
void shine_overlay_evaluate(void* info, const CGFloat* in, CGFloat* out);
void cap_fade_evaluate(void* info, const CGFloat* in, CGFloat* out);
void two_color_span_evaluate(void* info, const CGFloat* in, CGFloat* out);
void knob_body_panel_evaluate(void* info, const CGFloat* in, CGFloat* out);
void knob_shine_evaluate(void* info, const CGFloat* in, CGFloat* out);
void knob_rings_evaluate(void* info, const CGFloat* in, CGFloat* out);

} // namespace fn_kit
