#include "hosts/cli/DemoPlot.h"

#include "dsp/oscillators/FN_FM_Live_Oscillator.h"
#include "hosts/cli/CliError.h"
#include "hosts/cli/Spectrogram.h"
#include "hosts/cli/TemporaryOutputFile.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace pelorin::cli {
namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 1160;
constexpr double kLeft = 90.0;  // left edge of the plot area
constexpr double kRight = 30.0; // margin on the right

struct Colour {
    double r, g, b;
};
constexpr Colour kBackground{0.11, 0.12, 0.14};
constexpr Colour kPanel{0.16, 0.17, 0.20};
constexpr Colour kGrid{0.30, 0.31, 0.35};
constexpr Colour kText{0.88, 0.88, 0.90};
constexpr Colour kDimText{0.62, 0.63, 0.67};
constexpr Colour kDry{0.45, 0.62, 0.85};
constexpr Colour kWet{0.96, 0.62, 0.26};
constexpr Colour kForward{0.45, 0.85, 0.55};
constexpr Colour kFeedback{0.85, 0.45, 0.80};

void set_colour(cairo_t* cr, Colour c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void text(cairo_t* cr, double x, double y, const std::string& s, double size, Colour c,
          bool bold = false) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    set_colour(cr, c);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, s.c_str());
}

void text_right(cairo_t* cr, double x, double y, const std::string& s, double size, Colour c) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, s.c_str(), &extents);
    text(cr, x - extents.x_advance, y, s, size, c);
}

std::string number(double value, int decimals) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

struct Panel {
    double x, y, w, h;
};

void draw_panel(cairo_t* cr, const Panel& p, const std::string& caption, const std::string& note) {
    set_colour(cr, kPanel);
    cairo_rectangle(cr, p.x, p.y, p.w, p.h);
    cairo_fill(cr);
    text(cr, p.x, p.y - 8.0, caption, 14.0, kText, true);
    if (!note.empty())
        text_right(cr, p.x + p.w, p.y - 8.0, note, 12.0, kDimText);
}

// Vertical lines at every second, and a dashed one where the tail begins.
void draw_time_grid(cairo_t* cr, const Panel& p, double total_seconds, double input_seconds) {
    cairo_set_line_width(cr, 1.0);
    set_colour(cr, kGrid, 0.6);
    for (int s = 1; s < total_seconds; ++s) {
        double x = std::floor(p.x + p.w * s / total_seconds) + 0.5;
        cairo_move_to(cr, x, p.y);
        cairo_line_to(cr, x, p.y + p.h);
    }
    cairo_stroke(cr);
    const double dash[] = {4.0, 4.0};
    cairo_set_dash(cr, dash, 2, 0.0);
    set_colour(cr, kText, 0.7);
    double x = std::floor(p.x + p.w * input_seconds / total_seconds) + 0.5;
    cairo_move_to(cr, x, p.y);
    cairo_line_to(cr, x, p.y + p.h);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
}

// Min/max envelope of `samples` in the lane [top, top + height], one
// column per pixel.
void draw_envelope(cairo_t* cr, const std::vector<float>& samples, double x, double w, double top,
                   double height, Colour c) {
    const std::size_t columns = static_cast<std::size_t>(w);
    const double middle = top + height / 2.0;
    const double scale = height / 2.0;
    set_colour(cr, kGrid);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, x, std::floor(middle) + 0.5);
    cairo_line_to(cr, x + w, std::floor(middle) + 0.5);
    cairo_stroke(cr);
    if (samples.empty())
        return;
    set_colour(cr, c);
    for (std::size_t col = 0; col < columns; ++col) {
        std::size_t begin = col * samples.size() / columns;
        std::size_t end = std::max(begin + 1, (col + 1) * samples.size() / columns);
        end = std::min(end, samples.size());
        float low = 0.0f, high = 0.0f;
        for (std::size_t i = begin; i < end; ++i) {
            low = std::min(low, samples[i]);
            high = std::max(high, samples[i]);
        }
        low = std::clamp(low, -1.0f, 1.0f);
        high = std::clamp(high, -1.0f, 1.0f);
        double y_top = middle - high * scale;
        double y_bottom = middle - low * scale;
        cairo_rectangle(cr, x + static_cast<double>(col), y_top, 1.0,
                        std::max(1.0, y_bottom - y_top));
    }
    cairo_fill(cr);
}

void draw_waveform(cairo_t* cr, const Panel& p, const std::vector<float>& left,
                   const std::vector<float>& right, Colour c) {
    const double lane = p.h / 2.0;
    draw_envelope(cr, left, p.x, p.w, p.y + 4.0, lane - 8.0, c);
    draw_envelope(cr, right, p.x, p.w, p.y + lane + 4.0, lane - 8.0, c);
    text_right(cr, p.x - 10.0, p.y + lane / 2.0 + 4.0, "L", 12.0, kDimText);
    text_right(cr, p.x - 10.0, p.y + lane * 1.5 + 4.0, "R", 12.0, kDimText);
}

// A vibrato stage's delay sweep in ms, scaled to the panel from its
// smallest to its largest delay (a flat curve sits in the middle), so that
// the shape of a small sweep around a long delay shows.
void draw_delay_curve(cairo_t* cr, const Panel& p, const std::vector<double>& curve, Colour c) {
    double low = curve.empty() ? 0.0 : curve.front(), high = low;
    for (double v : curve) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    if (high - low < 1e-6) {
        low -= 1.0;
        high += 1.0;
    }
    const std::size_t columns = static_cast<std::size_t>(p.w);
    auto y_of = [&](double ms) {
        return p.y + p.h - 12.0 - (p.h - 24.0) * (ms - low) / (high - low);
    };

    cairo_set_line_width(cr, 1.0);
    set_colour(cr, kGrid);
    for (int i = 0; i <= 2; ++i) {
        double ms = low + (high - low) * i / 2.0;
        double y = std::floor(y_of(ms)) + 0.5;
        cairo_move_to(cr, p.x, y);
        cairo_line_to(cr, p.x + p.w, y);
        cairo_stroke(cr);
        text_right(cr, p.x - 10.0, y + 4.0, number(std::max(ms, 0.0), high < 10.0 ? 2 : 1) + " ms",
                   11.0, kDimText);
    }
    if (curve.empty())
        return;
    // One vertical span per pixel column (an LFO may swing many times
    // within one column), joined into a line.
    set_colour(cr, c);
    cairo_set_line_width(cr, 1.5);
    for (std::size_t col = 0; col < columns; ++col) {
        std::size_t begin = col * curve.size() / columns;
        std::size_t end =
            std::min(curve.size(), std::max(begin + 1, (col + 1) * curve.size() / columns));
        double low = curve[begin], high = curve[begin];
        for (std::size_t i = begin; i < end; ++i) {
            low = std::min(low, curve[i]);
            high = std::max(high, curve[i]);
        }
        double x = p.x + static_cast<double>(col) + 0.5;
        if (col == 0)
            cairo_move_to(cr, x, y_of(curve[begin]));
        cairo_line_to(cr, x, y_of(high));
        cairo_line_to(cr, x, y_of(low));
        cairo_line_to(cr, x, y_of(curve[end - 1]));
    }
    cairo_stroke(cr);
}

std::string stage_note(const ParameterValues& v, std::uint32_t rate, std::uint32_t delay,
                       std::uint32_t depth, std::uint32_t factor, std::uint32_t index) {
    return "rate " + format_value(v[rate]) + " Hz, delay " + format_value(v[delay]) +
           " ms, depth " + format_value(v[depth]) + " ms, FM factor " + format_value(v[factor]) +
           ", FM index " + format_value(v[index]);
}

std::string settings_line(const ParameterValues& v) {
    return "dry " + format_value(v[kDryMixLevel]) + " dB, wet " + format_value(v[kWetMixLevel]) +
           " dB, tap " + display_value(kParameters[kTapPoint], v[kTapPoint]) + ", effect " +
           display_value(kParameters[kEffectType], v[kEffectType]) + " (width " +
           format_value(v[kEffectWidth]) + ", rate " + format_value(v[kEffectRate]) +
           " Hz), feedback " + format_value(v[kFeedbackLevel]);
}

// Colours of the spectrogram from quiet to loud: stops at even steps.
constexpr Colour kHeat[] = {
    {0.09, 0.09, 0.13}, {0.22, 0.10, 0.40}, {0.55, 0.14, 0.48},
    {0.86, 0.30, 0.30}, {0.98, 0.63, 0.20}, {1.00, 0.96, 0.72},
};

std::uint32_t heat_pixel(float level_db) {
    const double t = std::clamp((level_db - kSpectrogramQuietDb) / -kSpectrogramQuietDb, 0.0, 1.0);
    const double position = t * (std::size(kHeat) - 1);
    const std::size_t stop =
        std::min<std::size_t>(static_cast<std::size_t>(position), std::size(kHeat) - 2);
    const double f = position - static_cast<double>(stop);
    const Colour& a = kHeat[stop];
    const Colour& b = kHeat[stop + 1];
    auto channel = [&](double x, double y) {
        return static_cast<std::uint32_t>(std::lround(255.0 * (x + (y - x) * f)));
    };
    return channel(a.r, b.r) << 16 | channel(a.g, b.g) << 8 | channel(a.b, b.b);
}

// heat_pixel() for levels in steps of a tenth of a dB, worked out once.
class HeatScale {
  public:
    HeatScale() {
        for (std::size_t i = 0; i < table_.size(); ++i)
            table_[i] = heat_pixel(static_cast<float>(kSpectrogramQuietDb + 0.1 * i));
    }
    std::uint32_t pixel(float level_db) const {
        const double step = std::round((level_db - kSpectrogramQuietDb) * 10.0);
        return table_[static_cast<std::size_t>(
            std::clamp(step, 0.0, static_cast<double>(table_.size() - 1)))];
    }

  private:
    std::array<std::uint32_t, static_cast<std::size_t>(-kSpectrogramQuietDb * 10.0) + 1> table_{};
};

double spectrogram_top_hz(int sample_rate) {
    return std::min(kSpectrogramHighHz, sample_rate / 2.0);
}

// Frequency ticks on the left of a spectrogram lane.
void draw_frequency_ticks(cairo_t* cr, const Panel& p, double lane_top, int lane_height,
                          int sample_rate) {
    const std::pair<double, const char*> ticks[] = {
        {100.0, "100"}, {1000.0, "1k"}, {10000.0, "10k"}};
    for (const auto& [hz, label] : ticks) {
        if (hz > spectrogram_top_hz(sample_rate))
            continue;
        const double y = lane_top + spectrogram_row(hz, sample_rate, lane_height);
        set_colour(cr, kDimText);
        cairo_set_line_width(cr, 1.0);
        cairo_move_to(cr, p.x - 6.0, std::floor(y) + 0.5);
        cairo_line_to(cr, p.x, std::floor(y) + 0.5);
        cairo_stroke(cr);
        text_right(cr, p.x - 9.0, y + 4.0, label, 10.0, kDimText);
    }
}

void draw_spectrogram(cairo_t* cr, cairo_surface_t* surface, const Panel& p,
                      const SpectrogramPicture& picture, int sample_rate) {
    // The pixels go straight into the surface, between a flush of what cairo
    // drew before and a note of what changed.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int x0 = static_cast<int>(p.x), y0 = static_cast<int>(p.y);
    const int width = std::min(picture.width, cairo_image_surface_get_width(surface) - x0);
    const int height = std::min(picture.height, cairo_image_surface_get_height(surface) - y0);
    for (int y = 0; y < height; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y0 + y) * stride) +
            x0;
        const std::uint32_t* source =
            picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
        std::copy(source, source + width, row);
    }
    cairo_surface_mark_dirty_rectangle(surface, x0, y0, width, height);

    const int lane = (picture.height - kPlotSpectrogramGap) / 2;
    text_right(cr, p.x - 40.0, p.y + lane / 2.0 + 4.0, "L", 12.0, kDimText);
    text_right(cr, p.x - 40.0, p.y + lane + kPlotSpectrogramGap + lane / 2.0 + 4.0, "R", 12.0,
               kDimText);
    draw_frequency_ticks(cr, p, p.y, lane, sample_rate);
    draw_frequency_ticks(cr, p, p.y + lane + kPlotSpectrogramGap, lane, sample_rate);
}

cairo_status_t write_to_fd(void* closure, const unsigned char* data, unsigned int length) {
    int fd = *static_cast<int*>(closure);
    while (length > 0) {
        ssize_t written = ::write(fd, data, length);
        if (written <= 0)
            return CAIRO_STATUS_WRITE_ERROR;
        data += written;
        length -= static_cast<unsigned int>(written);
    }
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

double spectrogram_row(double frequency_hz, int sample_rate, int lane_height) {
    const double top = spectrogram_top_hz(sample_rate);
    const double position =
        std::log(frequency_hz / kSpectrogramLowHz) / std::log(top / kSpectrogramLowHz);
    return (1.0 - position) * (lane_height - 1);
}

SpectrogramPicture make_spectrogram_picture(const std::vector<float>& left,
                                            const std::vector<float>& right, int sample_rate,
                                            int width, int lane_height, int gap) {
    SpectrogramPicture picture;
    picture.width = std::max(width, 1);
    picture.height = 2 * std::max(lane_height, 2) + std::max(gap, 0);
    lane_height = std::max(lane_height, 2);
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height,
                          heat_pixel(kSpectrogramQuietDb));
    Spectrogram transform(kSpectrogramFrame);
    const HeatScale heat;
    const double bin_hz = static_cast<double>(sample_rate) / transform.size();
    const double top = spectrogram_top_hz(sample_rate);

    // Each row covers the frequencies between its edges: the loudest bin
    // among those it spans, or, where a row is narrower than a bin, the
    // level between the two nearest bins.
    struct RowBins {
        std::size_t first, last; // bins spanned, or the two around the row's centre
        double fraction;         // -1 when spanning, else the weight of `last`
    };
    std::vector<RowBins> rows(static_cast<std::size_t>(lane_height));
    const double ratio = std::log(top / kSpectrogramLowHz);
    for (int r = 0; r < lane_height; ++r) {
        auto hz_at = [&](double row) {
            return kSpectrogramLowHz * std::exp((1.0 - row / (lane_height - 1)) * ratio);
        };
        const double high = hz_at(r - 0.5) / bin_hz, low = hz_at(r + 0.5) / bin_hz;
        const double centre = hz_at(r) / bin_hz;
        const std::size_t last_bin = transform.bins() - 1;
        if (high - low >= 1.0) {
            rows[static_cast<std::size_t>(r)] = {
                std::min(last_bin, static_cast<std::size_t>(std::ceil(low))),
                std::min(last_bin, static_cast<std::size_t>(std::floor(high))), -1.0};
        } else {
            const std::size_t below = std::min(last_bin - 1, static_cast<std::size_t>(centre));
            rows[static_cast<std::size_t>(r)] = {below, below + 1,
                                                 std::clamp(centre - below, 0.0, 1.0)};
        }
    }

    const std::vector<float>* channels[2] = {&left, &right};
    const std::size_t frames = std::max(left.size(), right.size());
    for (int column = 0; column < picture.width; ++column) {
        const std::size_t centre =
            static_cast<std::size_t>((column + 0.5) * static_cast<double>(frames) / picture.width);
        for (int c = 0; c < 2; ++c) {
            const std::vector<double>& powers = transform.powers(*channels[c], centre);
            const int lane_top = c == 0 ? 0 : lane_height + gap;
            for (int r = 0; r < lane_height; ++r) {
                const RowBins& bins = rows[static_cast<std::size_t>(r)];
                float level = Spectrogram::kFloorDb;
                if (bins.fraction < 0.0) {
                    double power = 0.0;
                    for (std::size_t k = bins.first; k <= bins.last; ++k)
                        power = std::max(power, powers[k]);
                    level = Spectrogram::level_db(power);
                } else {
                    level = static_cast<float>(
                        Spectrogram::level_db(powers[bins.first]) * (1.0 - bins.fraction) +
                        Spectrogram::level_db(powers[bins.last]) * bins.fraction);
                }
                picture.pixels[static_cast<std::size_t>(lane_top + r) * picture.width + column] =
                    heat.pixel(level);
            }
        }
    }
    return picture;
}

std::vector<double> vibrato_delay_curve(int sample_rate, std::size_t frames, double rate_hz,
                                        double delay_ms, double depth_ms, double fm_factor,
                                        double fm_index) {
    const double period = 1.0 / sample_rate;
    // The stage's own rule: a base delay of at least two sample periods.
    const double base_ms = std::max(delay_ms, 2000.0 * period);
    FN_FM_Live_Oscillator lfo(period, 1.0, 0.0);
    lfo.set_fm_factor(fm_factor);
    lfo.set_fm_index(fm_index);
    lfo.set_frequency(rate_hz);
    std::vector<double> curve(frames);
    for (double& value : curve)
        value = base_ms + lfo.next_unipolar_value() * depth_ms;
    return curve;
}

void write_demo_plot(const DemoPlotData& data, const std::string& png_path) {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight), &cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()),
                                                               &cairo_destroy);
    cairo_t* cr = context.get();
    set_colour(cr, kBackground);
    cairo_paint(cr);

    const std::size_t frames = data.wet_left->size();
    const double total_seconds = static_cast<double>(frames) / data.sample_rate;
    const double w = kWidth - kLeft - kRight;
    const ParameterValues& v = data.values;

    text(cr, kLeft, 40.0, "Pelorin: " + data.title, 24.0, kText, true);
    text(cr, kLeft, 64.0, settings_line(v), 13.0, kDimText);

    const Panel dry{kLeft, 110.0, w, 150.0};
    const Panel wet{kLeft, 300.0, w, 150.0};
    const Panel spectrum{kLeft, 490.0, w, 2.0 * kPlotSpectrogramLane + kPlotSpectrogramGap};
    const Panel forward{kLeft, 840.0, w, 120.0};
    const Panel feedback{kLeft, 1000.0, w, 120.0};

    draw_panel(cr, dry, "Before: the test signal", "");
    draw_time_grid(cr, dry, total_seconds, data.input_seconds);
    draw_waveform(cr, dry, *data.dry_left, *data.dry_right, kDry);

    draw_panel(cr, wet, "After: through \"" + data.title + "\"",
               "dashed line: end of input, tail follows");
    draw_time_grid(cr, wet, total_seconds, data.input_seconds);
    draw_waveform(cr, wet, *data.wet_left, *data.wet_right, kWet);

    draw_panel(cr, spectrum, "After: spectrogram",
               "frequency in Hz, logarithmic; brighter is louder (-90 to 0 dB)");
    if (data.spectrogram != nullptr)
        draw_spectrogram(cr, surface.get(), spectrum, *data.spectrogram, data.sample_rate);
    draw_time_grid(cr, spectrum, total_seconds, data.input_seconds);

    draw_panel(cr, forward, "Forward vibrato: delay over time",
               stage_note(v, kForwardVibratoRate, kForwardVibratoDelay, kForwardVibratoDepth,
                          kForwardVibratoLfoFmFactor, kForwardVibratoLfoFmIndex));
    draw_time_grid(cr, forward, total_seconds, data.input_seconds);
    draw_delay_curve(cr, forward,
                     vibrato_delay_curve(data.sample_rate, frames, v[kForwardVibratoRate],
                                         v[kForwardVibratoDelay], v[kForwardVibratoDepth],
                                         v[kForwardVibratoLfoFmFactor],
                                         v[kForwardVibratoLfoFmIndex]),
                     kForward);

    draw_panel(cr, feedback, "Feedback vibrato: delay over time",
               stage_note(v, kFeedbackVibratoRate, kFeedbackVibratoDelay, kFeedbackVibratoDepth,
                          kFeedbackVibratoLfoFmFactor, kFeedbackVibratoLfoFmIndex));
    draw_time_grid(cr, feedback, total_seconds, data.input_seconds);
    draw_delay_curve(cr, feedback,
                     vibrato_delay_curve(data.sample_rate, frames, v[kFeedbackVibratoRate],
                                         v[kFeedbackVibratoDelay], v[kFeedbackVibratoDepth],
                                         v[kFeedbackVibratoLfoFmFactor],
                                         v[kFeedbackVibratoLfoFmIndex]),
                     kFeedback);

    for (int s = 0; s <= static_cast<int>(total_seconds); ++s) {
        double x = feedback.x + feedback.w * s / total_seconds;
        text(cr, x - 4.0, feedback.y + feedback.h + 18.0, std::to_string(s) + " s", 11.0, kDimText);
    }

    cairo_surface_flush(surface.get());
    TemporaryOutputFile file(png_path);
    int fd = file.fd();
    cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), write_to_fd, &fd);
    if (status != CAIRO_STATUS_SUCCESS)
        throw CliError::failure(png_path + ": cannot write the picture (" +
                                cairo_status_to_string(status) + ")");
    file.commit();
}

} // namespace pelorin::cli
