#include "hosts/cli/DemoSignal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace pelorin::cli {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBeatSeconds = 0.5; // 120 beats per minute

// A small deterministic noise source (linear congruential), -1..1.
class Noise {
  public:
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    double next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
    }

  private:
    std::uint32_t state_;
};

double midi_frequency(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Adds a plucked string (Karplus-Strong: a burst of noise circulating in a
// delay line of one period with an averaging low-pass) starting at frame
// `start`, panned by `pan` (-1 left .. 1 right).
void add_pluck(DemoSignal& signal, std::size_t start, double frequency, double pan, double seconds,
               Noise& noise) {
    const std::size_t period =
        std::max<std::size_t>(2, static_cast<std::size_t>(signal.sample_rate / frequency + 0.5));
    std::vector<double> line(period);
    for (double& value : line)
        value = noise.next();
    const double left_gain = std::sqrt(0.5 * (1.0 - pan));
    const double right_gain = std::sqrt(0.5 * (1.0 + pan));
    const std::size_t length = static_cast<std::size_t>(seconds * signal.sample_rate);
    std::size_t index = 0;
    for (std::size_t n = 0; n < length && start + n < signal.left.size(); ++n) {
        std::size_t following = index + 1 == period ? 0 : index + 1;
        double out = line[index];
        line[index] = 0.996 * 0.5 * (line[index] + line[following]);
        index = following;
        signal.left[start + n] += static_cast<float>(0.3 * left_gain * out);
        signal.right[start + n] += static_cast<float>(0.3 * right_gain * out);
    }
}

void add_kick(DemoSignal& signal, std::size_t start) {
    const double rate = signal.sample_rate;
    double phase = 0.0;
    for (std::size_t n = 0;
         n < static_cast<std::size_t>(0.4 * rate) && start + n < signal.left.size(); ++n) {
        double t = n / rate;
        double frequency = 45.0 + 110.0 * std::exp(-t * 30.0);
        phase += 2.0 * kPi * frequency / rate;
        float value = static_cast<float>(0.45 * std::sin(phase) * std::exp(-t * 9.0));
        signal.left[start + n] += value;
        signal.right[start + n] += value;
    }
}

void add_snare(DemoSignal& signal, std::size_t start, Noise& noise) {
    const double rate = signal.sample_rate;
    double previous = 0.0;
    for (std::size_t n = 0;
         n < static_cast<std::size_t>(0.25 * rate) && start + n < signal.left.size(); ++n) {
        double t = n / rate;
        double white = noise.next();
        double bright = white - 0.6 * previous; // tilt the noise towards the highs
        previous = white;
        double value = 0.16 * bright * std::exp(-t * 18.0) +
                       0.2 * std::sin(2.0 * kPi * 185.0 * t) * std::exp(-t * 30.0);
        signal.left[start + n] += static_cast<float>(value);
        signal.right[start + n] += static_cast<float>(value);
    }
}

void add_hat(DemoSignal& signal, std::size_t start, double pan, Noise& noise) {
    const double rate = signal.sample_rate;
    double previous = 0.0;
    const double left_gain = std::sqrt(0.5 * (1.0 - pan));
    const double right_gain = std::sqrt(0.5 * (1.0 + pan));
    for (std::size_t n = 0;
         n < static_cast<std::size_t>(0.06 * rate) && start + n < signal.left.size(); ++n) {
        double t = n / rate;
        double white = noise.next();
        double high = white - previous; // a first difference keeps only the highs
        previous = white;
        double value = 0.12 * high * std::exp(-t * 70.0);
        signal.left[start + n] += static_cast<float>(left_gain * value);
        signal.right[start + n] += static_cast<float>(right_gain * value);
    }
}

} // namespace

DemoSignal make_demo_signal(int sample_rate) {
    DemoSignal signal;
    signal.sample_rate = sample_rate;
    const std::size_t frames = static_cast<std::size_t>(kDemoSignalSeconds * sample_rate);
    signal.left.assign(frames, 0.0f);
    signal.right.assign(frames, 0.0f);
    Noise noise(0x5EED1234u);

    auto frame_at = [&](double seconds) {
        return static_cast<std::size_t>(seconds * sample_rate + 0.5);
    };

    // Arpeggio in eighth notes: each chord for three beats, up and down.
    const std::array<std::array<int, 4>, 4> chords = {{
        {57, 60, 64, 69}, // A minor
        {53, 57, 60, 65}, // F major
        {48, 55, 60, 64}, // C major
        {55, 59, 62, 67}, // G major
    }};
    const std::array<int, 6> pattern = {0, 1, 2, 3, 2, 1};
    const double eighth = kBeatSeconds / 2.0;
    const int notes = static_cast<int>(kDemoSignalSeconds / eighth);
    for (int step = 0; step < notes; ++step) {
        const auto& chord = chords[static_cast<std::size_t>(step / 6) % chords.size()];
        int note = chord[static_cast<std::size_t>(pattern[static_cast<std::size_t>(step % 6)])];
        // From hard left to nearly hard right over the signal, so that
        // the channels differ and an effect that moves sound between them
        // (a ping-pong, a panner) shows against the dry side.
        const double pan = -1.0 + 1.8 * step / std::max(notes - 1, 1);
        add_pluck(signal, frame_at(step * eighth), midi_frequency(note), pan, 1.2, noise);
    }

    // Drums: kick on beats 1 and 3, snare on 2 and 4, hi-hat on every eighth.
    const int beats = static_cast<int>(kDemoSignalSeconds / kBeatSeconds);
    for (int beat = 0; beat < beats; ++beat) {
        double t = beat * kBeatSeconds;
        if (beat % 2 == 0)
            add_kick(signal, frame_at(t));
        else
            add_snare(signal, frame_at(t), noise);
        add_hat(signal, frame_at(t), 0.5, noise);
        add_hat(signal, frame_at(t + eighth), -0.5, noise);
    }

    float peak = 0.0f;
    for (std::size_t n = 0; n < frames; ++n)
        peak = std::max({peak, std::fabs(signal.left[n]), std::fabs(signal.right[n])});
    if (peak > 0.0f) {
        const float scale = 0.8f / peak;
        for (std::size_t n = 0; n < frames; ++n) {
            signal.left[n] *= scale;
            signal.right[n] *= scale;
        }
    }
    return signal;
}

} // namespace pelorin::cli
