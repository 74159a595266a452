#include "editor/widgets/FN_Shading_Laws.h"

#include <cmath>
#include <new>

namespace fn_kit {

namespace {

double dist(double t) {
    return std::fabs(1.0 - 2.0 * t);
}
double single_cos(double x) {
    return static_cast<double>(std::cos(static_cast<float>(x)));
}

RGB rgb_at(const double* p) {
    return RGB{p[0], p[1], p[2]};
}
RGBA rgba_at(const double* p) {
    return RGBA{p[0], p[1], p[2], p[3]};
}

void put(const RGBA& c, CGFloat* out) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

} // namespace

RGBA background_panel(double t, RGB k) {
    const double g = 1.0 - dist(t) / 2.0;
    return RGBA{k.r * g, k.g * g, k.b * g, 1.0};
}

RGBA background_sidebars(double t, RGB k) {
    const double v = 0.25 + 0.75 * (1.0 - std::fabs(single_cos(M_PI * t)));
    return RGBA{k.r * v, k.g * v, k.b * v, 1.0};
}

RGBA grey_bump(double t) {
    const double v = 0.1 * (1.0 - dist(t));
    return RGBA{v, v, v, 1.0};
}

RGBA shine_band(double t, const Shine_Band& band) {
    const double e = 1.0 - dist(t);
    double a = 0.0;
    if (t >= band.window_low && t <= band.window_high) {
        const double u = (t - 0.35) * 3.333333 - 0.5;
        a = 0.15 * (1.0 - u * u);
    }
    return RGBA{e, e, e, a * band.alpha_scale};
}

RGBA cap_fade(double t, RGB a, RGB b) {
    const double c = single_cos(M_PI * t / 2.0);
    const double f = c * c;
    return RGBA{a.r * f + b.r * (1.0 - f), a.g * f + b.g * (1.0 - f), a.b * f + b.b * (1.0 - f),
                1.0};
}

RGBA radial_cap_blend(double t, RGB a, RGB b) {
    const double s = t < 0.15 ? t : t * t;
    return RGBA{a.r * (1.0 - s) + b.r * s, a.g * (1.0 - s) + b.g * s, a.b * (1.0 - s) + b.b * s,
                1.0};
}

RGBA knob_edge_blend(double t, RGBA a, RGBA b) {
    const double d = dist(t), e = 1.0 - d;
    return RGBA{a.r * d + b.r * e, a.g * d + b.g * e, a.b * d + b.b * e, a.a * d + b.a * e};
}

RGBA knob_shine(double t, RGBA a, RGBA b) {
    const double p = static_cast<double>(std::pow(static_cast<float>(std::fabs(t - 0.5)), 0.75f));
    const double s = 1.0 - 4.0 * p;
    return RGBA{a.r * (1.0 - s) + b.r * s, a.g * (1.0 - s) + b.g * s, a.b * (1.0 - s) + b.b * s,
                a.a * (1.0 - s) + b.a * s};
}

RGBA knob_rings(double t, RGBA a, RGBA b) {
    const double m = std::fabs(single_cos(25.132741228718345 * t));
    return RGBA{a.r * m + b.r * (1.0 - m), a.g * m + b.g * (1.0 - m), a.b * m + b.b * (1.0 - m),
                a.a * m + b.a * (1.0 - m)};
}

double* new_two_color_info(RGBA a, RGBA b) {
    double* block = new (std::nothrow) double[8];
    if (block) {
        const double v[8] = {a.r, a.g, a.b, a.a, b.r, b.g, b.b, b.a};
        for (int i = 0; i < 8; ++i)
            block[i] = v[i];
    }
    return block;
}

double* new_radial_cap_info(RGB a, RGB b) {
    double* block = new (std::nothrow) double[6];
    if (block) {
        const double v[6] = {a.r, a.g, a.b, b.r, b.g, b.b};
        for (int i = 0; i < 6; ++i)
            block[i] = v[i];
    }
    return block;
}

void release_two_color_info(void* info) {
    delete[] static_cast<double*>(info);
}

void bg_panel_evaluate(void* info, const CGFloat* in, CGFloat* out) {
    put(background_panel(in[0], *static_cast<const RGB*>(info)), out);
}
void bg_sidebars_evaluate(void* info, const CGFloat* in, CGFloat* out) {
    put(background_sidebars(in[0], *static_cast<const RGB*>(info)), out);
}
void grey_bump_evaluate(void*, const CGFloat* in, CGFloat* out) {
    put(grey_bump(in[0]), out);
}
void shine_overlay_evaluate(void* info, const CGFloat* in, CGFloat* out) {
    put(shine_band(in[0], *static_cast<const Shine_Band*>(info)), out);
}
void cap_fade_evaluate(void* info, const CGFloat* in, CGFloat* out) {
    const double* p = static_cast<const double*>(info);
    put(cap_fade(in[0], rgb_at(p), rgb_at(p + 4)), out);
}
void two_color_span_evaluate(void* info, const CGFloat* in, CGFloat* out) {
    const double* p = static_cast<const double*>(info);
    put(radial_cap_blend(in[0], rgb_at(p), rgb_at(p + 3)), out);
}
void knob_body_panel_evaluate(void* info, const CGFloat* in, CGFloat* out) {
    const double* p = static_cast<const double*>(info);
    put(knob_edge_blend(in[0], rgba_at(p), rgba_at(p + 4)), out);
}
void knob_shine_evaluate(void* info, const CGFloat* in, CGFloat* out) {
    const double* p = static_cast<const double*>(info);
    put(knob_shine(in[0], rgba_at(p), rgba_at(p + 4)), out);
}
void knob_rings_evaluate(void* info, const CGFloat* in, CGFloat* out) {
    const double* p = static_cast<const double*>(info);
    put(knob_rings(in[0], rgba_at(p), rgba_at(p + 4)), out);
}

} // namespace fn_kit
