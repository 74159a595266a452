// Fractional (linear interpolation) and whole-sample delay lines.

#include "dsp/delay_lines/FN_Fractional_Delay_Line_Linear_Interpolation.h"
#include "dsp/delay_lines/FN_Sample_Delay_Line.h"

#include "tests/dsp/address_space_limit.h"
#include "tests/dsp/lfo_reference.h"
#include "tests/support/Mpfr_Reference.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using Mono_Line = FN_Fractional_Delay_Line_Linear_Interpolation_Mono;
using Stereo_Line = FN_Fractional_Delay_Line_Linear_Interpolation_Stereo;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

uint64_t bits(double x) {
    return std::bit_cast<uint64_t>(x);
}

// Everything written so far; samples before the first write are 0.
struct History {
    std::vector<double> x;
    double at(long i) const { return i >= 0 && i < static_cast<long>(x.size()) ? x[i] : 0.0; }
    // Linear interpolation t frames back from the next write position:
    // (1 − f) × the sample W back + f × the sample W + 1 back.
    double interpolated(double t) const {
        const double W = std::floor(t);
        const double f = t - W;
        const long n = static_cast<long>(x.size());
        return (1.0 - f) * at(n - static_cast<long>(W)) + f * at(n - static_cast<long>(W) - 1);
    }
    double back(long k) const { return at(static_cast<long>(x.size()) - k); }
};

} // namespace

TEST(FractionalDelayLine, CapacityFollowsRateAndMaximumDelay) {
    struct Case {
        double rate, maximum;
        uint32_t capacity;
    };
    const Case cases[] = {{44100.0, 5.0, 220500}, {48000.0, 5.0, 240000}, {96000.0, 5.0, 480000},
                          {1000.0, 0.0105, 11},   {8.0, 1.0, 8},          {1.0, 0.25, 1}};
    for (const Case& c : cases) {
        Mono_Line mono(c.rate, c.maximum);
        Stereo_Line stereo(c.rate, c.maximum);
        EXPECT_EQ(mono.get_capacity(), c.capacity) << c.rate << " Hz, " << c.maximum << " s";
        EXPECT_EQ(stereo.get_capacity(), c.capacity);
        // One ring of the capacity and one guard frame per channel.
        EXPECT_EQ(mono.get_buffer_length(), c.capacity + 1ull);
        EXPECT_EQ(mono.get_ring_bytes(), 8u * (c.capacity + 1ull));
        EXPECT_EQ(stereo.get_ring_bytes(), 16u * (c.capacity + 1ull));
        EXPECT_EQ(mono.get_write_index(), 0u);
        EXPECT_EQ(mono.get_previous_index(), c.capacity - 1);
        EXPECT_EQ(mono.get_sample_rate(), c.rate);
        EXPECT_EQ(mono.get_sample_period(), 1.0 / c.rate);
        EXPECT_EQ(mono.get_maximum_delay(), c.maximum);
    }
}

TEST(FractionalDelayLine, NewLineReadsSilence) {
    Mono_Line mono(44100.0, 5.0);
    Stereo_Line stereo(44100.0, 5.0);
    for (double delay : {1.0 / 44100.0, 0.001, 0.0123456, 2.5, 4.99}) {
        double out = 1.0, l = 1.0, r = 1.0;
        mono.read_at_delay(&out, delay);
        stereo.read_at_delay(&l, &r, delay);
        EXPECT_EQ(out, 0.0);
        EXPECT_EQ(l, 0.0);
        EXPECT_EQ(r, 0.0);
    }
}

TEST(FractionalDelayLine, ImpulseSplitsBetweenNeighbours) {
    // At 1024 Hz the delays (D + 0.25) / 1024 are exact in frames.
    for (bool read_first : {true, false}) {
        for (int D : {1, 2, 7, 500}) {
            Mono_Line line(1024.0, 1.0);
            std::vector<double> out;
            for (int n = 0; n < D + 4; ++n) {
                double y = 0.0;
                const double x = n == 0 ? 1.0 : 0.0;
                if (read_first) {
                    line.read_at_delay(&y, (D + 0.25) / 1024.0);
                    line.write_frame(x);
                } else {
                    line.write_frame(x);
                    line.read_at_delay(&y, (D + 0.25) / 1024.0);
                }
                out.push_back(y);
            }
            const int at = read_first ? D : D - 1;
            for (int n = 0; n < D + 4; ++n) {
                const double expected = n == at ? 0.75 : n == at + 1 ? 0.25 : 0.0;
                EXPECT_EQ(out[n], expected)
                    << "D " << D << " frame " << n << (read_first ? " read first" : " write first");
            }
        }
    }
}

TEST(FractionalDelayLine, InterpolatesLikeTheSignalHistory) {
    // Small ring, many wraps, both orders, random delays across the whole
    // valid range 1 <= t < capacity.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    std::uniform_real_distribution<double> frames(1.0, 64.0);
    Mono_Line mono(64.0, 1.0);
    Stereo_Line stereo(64.0, 1.0);
    ASSERT_EQ(mono.get_capacity(), 64u);
    History left, right;
    for (int n = 0; n < 2000; ++n) {
        const double t = n % 17 == 0 ? std::floor(frames(rng)) : frames(rng);
        const bool read_first = n % 3 != 0;
        const double xl = sample(rng);
        const double xr = sample(rng);
        double y = 0.0, yl = 0.0, yr = 0.0;
        auto read = [&] {
            mono.read_at_delay(&y, t / 64.0);
            stereo.read_at_delay(&yl, &yr, t / 64.0);
            ASSERT_NEAR(y, left.interpolated(t), 1e-12) << "frame " << n << " t " << t;
            const double exact = lfo_reference::ring_read([&](long k) { return left.back(k); }, t);
            ASSERT_EQ(bits(y), bits(exact)) << "one multiplication and one addition";
            ASSERT_NEAR(yl, left.interpolated(t), 1e-12);
            ASSERT_NEAR(yr, right.interpolated(t), 1e-12);
            EXPECT_EQ(bits(y), bits(yl)) << "stereo left equals mono";
        };
        if (read_first) {
            read();
        }
        mono.write_frame(xl);
        stereo.write_frame(xl, xr);
        left.x.push_back(xl);
        right.x.push_back(xr);
        if (!read_first) {
            read();
        }
    }
}

TEST(FractionalDelayLine, IndexesWrapAndReadsStayRight) {
    Mono_Line line(8.0, 1.0);
    History h;
    const int writes = 2 * 8 + 3;
    for (int n = 0; n < writes; ++n) {
        line.write_frame(n + 1.0);
        h.x.push_back(n + 1.0);
    }
    EXPECT_EQ(line.get_write_index(), 3u);
    EXPECT_EQ(line.get_previous_index(), 2u);
    for (int D = 1; D < 8; ++D) {
        double y = 0.0;
        line.read_at_delay(&y, D / 8.0);
        EXPECT_EQ(y, h.back(D)) << "D " << D;
        line.read_at_delay(&y, (D + 0.5) / 8.0);
        EXPECT_EQ(y, 0.5 * h.back(D) + 0.5 * h.back(D + 1)) << "D " << D;
    }
}

TEST(FractionalDelayLine, SetSampleRateClearsAndResizes) {
    Mono_Line mono(1000.0, 0.5);
    Stereo_Line stereo(1000.0, 0.5);
    for (int n = 0; n < 700; ++n) {
        mono.write_frame(1.0 + n);
        stereo.write_frame(1.0 + n, -1.0 - n);
    }
    mono.set_sample_rate(1000.0);
    stereo.set_sample_rate(1000.0);
    EXPECT_EQ(mono.get_capacity(), 500u);
    EXPECT_EQ(mono.get_write_index(), 0u);
    EXPECT_EQ(mono.get_previous_index(), 499u);
    for (double delay : {0.001, 0.1, 0.4995}) {
        double y = 1.0, l = 1.0, r = 1.0;
        mono.read_at_delay(&y, delay);
        stereo.read_at_delay(&l, &r, delay);
        EXPECT_EQ(y, 0.0);
        EXPECT_EQ(l, 0.0);
        EXPECT_EQ(r, 0.0);
    }
    // The first write after clearing differs from 0.0.
    mono.write_frame(2.0);
    double y = 0.0;
    mono.read_at_delay(&y, 0.0015);
    EXPECT_EQ(y, 1.0);

    mono.set_sample_rate(44100.0);
    stereo.set_sample_rate(44100.0);
    EXPECT_EQ(mono.get_capacity(), static_cast<uint32_t>(std::ceil(44100.0 * 0.5)));
    EXPECT_EQ(stereo.get_capacity(), 22050u);
    EXPECT_EQ(mono.get_sample_period(), 1.0 / 44100.0);
    mono.read_at_delay(&y, 0.25);
    EXPECT_EQ(y, 0.0);
}

TEST(FractionalDelayLine, DelaysOutsideTheRingAreHeld) {
    // 1024 Hz, 0.5 s: capacity 512. Below one frame reads at exactly one
    // frame; at or above the capacity reads the oldest sample, exactly.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    Mono_Line mono(1024.0, 0.5);
    Stereo_Line stereo(1024.0, 0.5);
    ASSERT_EQ(mono.get_capacity(), 512u);
    History left, right;
    const double low[] = {nan_value, -inf_value, -3.0, -0.0, 0.0, 0.5 / 1024.0, 0.999 / 1024.0};
    const double high[] = {0.5, 0.5000001, 0.75, 1e300, inf_value};
    for (int n = 0; n < 1500; ++n) {
        const double xl = sample(rng);
        const double xr = sample(rng);
        for (bool read_first : {true, false}) {
            if (!read_first) {
                mono.write_frame(xl);
                stereo.write_frame(xl, xr);
                left.x.push_back(xl);
                right.x.push_back(xr);
            }
            double one_frame = 0.0;
            mono.read_at_delay(&one_frame, 1.0 / 1024.0);
            ASSERT_NEAR(one_frame, left.back(1), 1e-12);
            for (double delay : low) {
                double y = 7.0, yl = 7.0, yr = 7.0;
                mono.read_at_delay(&y, delay);
                stereo.read_at_delay(&yl, &yr, delay);
                ASSERT_EQ(bits(y), bits(one_frame)) << "delay " << delay << " frame " << n;
                ASSERT_EQ(bits(yl), bits(one_frame));
                ASSERT_NEAR(yr, right.back(1), 1e-12);
            }
            for (double delay : high) {
                double y = 7.0, yl = 7.0, yr = 7.0;
                mono.read_at_delay(&y, delay);
                stereo.read_at_delay(&yl, &yr, delay);
                ASSERT_EQ(y, left.back(512)) << "delay " << delay << " frame " << n;
                ASSERT_EQ(yl, left.back(512));
                ASSERT_EQ(yr, right.back(512));
            }
            if (read_first) {
                // Just below the capacity: ordinary interpolation next to the hold.
                double y = 0.0;
                mono.read_at_delay(&y, 511.75 / 1024.0);
                ASSERT_NEAR(y, 0.25 * left.back(511) + 0.75 * left.back(512), 1e-12);
            }
        }
    }
}

TEST(FractionalDelayLine, FiveSecondsOnAFiveSecondLineReadsFiveSecondsBack) {
    Mono_Line line(44100.0, 5.0);
    History h;
    for (int n = 0; n < 220500 + 1000; ++n) {
        const double x = mpfr_reference::sin(0.001 * n) + 0.5;
        if (n >= 220500 - 3) {
            double y = -1.0;
            line.read_at_delay(&y, 5.0);
            ASSERT_EQ(y, h.back(220500)) << "frame " << n;
        }
        line.write_frame(x);
        h.x.push_back(x);
    }
}

TEST(FractionalDelayLine, FixedDelayMode) {
    Mono_Line mono(1024.0, 0.5);
    Stereo_Line stereo(1024.0, 0.5);
    EXPECT_EQ(mono.get_fixed_delay(), 4.0 * (1.0 / 1024.0));
    EXPECT_EQ(mono.get_fixed_offset(), 512 - 4);
    EXPECT_EQ(mono.get_fixed_fraction(), 0.0);
    History l, r;
    for (int n = 0; n < 600; ++n) {
        mono.write_frame(n * 0.5);
        stereo.write_frame(n * 0.5, -n * 0.25);
        l.x.push_back(n * 0.5);
        r.x.push_back(-n * 0.25);
    }
    struct Case {
        double delay;
        double frames; // the delay the read should hear, in frames
        int32_t offset;
    };
    const Case cases[] = {
        {2.5 / 1024.0, 2.5, 510}, {100.25 / 1024.0, 100.25, 412},
        {0.0, 2.0, 510},          {nan_value, 2.0, 510},
        {-1.0, 2.0, 510},         {0.5, 512.0, 1},
        {inf_value, 512.0, 1},    {3.0, 512.0, 1},
    };
    for (const Case& c : cases) {
        mono.set_fixed_delay(c.delay);
        stereo.set_fixed_delay(c.delay);
        EXPECT_EQ(mono.get_fixed_offset(), c.offset) << c.delay;
        double y = 0.0, yl = 0.0, yr = 0.0;
        mono.read_at_fixed_delay(&y);
        stereo.read_at_fixed_delay(&yl, &yr);
        EXPECT_NEAR(y, l.interpolated(c.frames), 1e-12) << c.delay;
        EXPECT_NEAR(yl, l.interpolated(c.frames), 1e-12) << c.delay;
        EXPECT_NEAR(yr, r.interpolated(c.frames), 1e-12) << c.delay;
    }
    mono.set_fixed_delay(2.5 / 1024.0);
    EXPECT_EQ(mono.get_fixed_delay(), 2.5 / 1024.0);
    EXPECT_EQ(mono.get_fixed_fraction(), 0.5);
    mono.set_fixed_delay(0.0);
    EXPECT_EQ(mono.get_fixed_delay(), 2.0 * (1.0 / 1024.0)) << "at least two periods";
}

TEST(FractionalDelayLine, NewRateRaisesTheFixedDelay) {
    Mono_Line line(1024.0, 0.5);
    line.set_fixed_delay(0.0);
    ASSERT_EQ(line.get_fixed_delay(), 2.0 / 1024.0);
    line.set_sample_rate(512.0);
    EXPECT_EQ(line.get_capacity(), 256u);
    EXPECT_EQ(line.get_fixed_delay(), 2.0 * (1.0 / 512.0));
    EXPECT_EQ(line.get_fixed_offset(), 256 - 2);
    line.set_fixed_delay(0.1);
    line.set_sample_rate(2048.0);
    EXPECT_EQ(line.get_fixed_delay(), 0.1) << "kept when above two periods";
    EXPECT_EQ(line.get_fixed_offset(), 1024 - static_cast<int32_t>(std::floor(2048.0 * 0.1)));
    EXPECT_EQ(line.get_fixed_fraction(), 2048.0 * 0.1 - std::floor(2048.0 * 0.1));
}

// Clearing at the same rate zeroes what was written since the last clear,
// whether the writes wrapped or not, and the ring then reads like a new one
// (the reference is a history that restarts at each clear).
TEST(FractionalDelayLine, ClearingForgetsEverythingWrittenSinceTheLastClear) {
    struct Case {
        int writes_before; // since the previous clear
        int writes_after;  // after this clear, before the reads
    };
    // Capacity 16: not wrapped, exactly full, wrapped, wrapped twice; a
    // clear of a ring that was just cleared.
    const Case cases[] = {{5, 3}, {15, 1}, {16, 0}, {17, 2}, {40, 9}, {0, 4}, {3, 15}};
    for (const Case& c : cases) {
        Mono_Line mono(16.0, 1.0);
        Stereo_Line stereo(16.0, 1.0);
        // Something in the whole ring first, then a clear, so each case's
        // clear starts from a ring whose earlier contents are known gone.
        for (int n = 0; n < 37; ++n) {
            mono.write_frame(100.0 + n);
            stereo.write_frame(100.0 + n, -100.0 - n);
        }
        mono.set_sample_rate(16.0);
        stereo.set_sample_rate(16.0);
        for (int n = 0; n < c.writes_before; ++n) {
            mono.write_frame(1.0 + n);
            stereo.write_frame(1.0 + n, -1.0 - n);
        }
        mono.set_sample_rate(16.0);
        stereo.set_sample_rate(16.0);
        History h;
        for (int n = 0; n < c.writes_after; ++n) {
            mono.write_frame(0.5 + n);
            stereo.write_frame(0.5 + n, -0.5 - n);
            h.x.push_back(0.5 + n);
        }
        for (double t = 1.0; t < 16.0; t += 0.25) {
            double y = 7.0, l = 7.0, r = 7.0;
            mono.read_at_delay(&y, t / 16.0);
            stereo.read_at_delay(&l, &r, t / 16.0);
            EXPECT_EQ(y, h.interpolated(t))
                << c.writes_before << "/" << c.writes_after << " t " << t;
            EXPECT_EQ(l, h.interpolated(t))
                << c.writes_before << "/" << c.writes_after << " t " << t;
            EXPECT_EQ(r, -h.interpolated(t)) << c.writes_before << "/" << c.writes_after;
        }
    }
}

// A line made without a ring has its sizes and follows rate changes without
// mapping anything; make_ring gives it a silent ring, release_ring takes it
// away, and a line given a ring again starts silent.
TEST(FractionalDelayLine, RingCanBeMadeAndGivenBack) {
    Stereo_Line line(1000.0, 0.5, Stereo_Line::WithoutRing{});
    EXPECT_FALSE(line.has_ring());
    EXPECT_EQ(line.get_capacity(), 500u);
    line.set_sample_rate(2000.0);
    EXPECT_FALSE(line.has_ring());
    EXPECT_EQ(line.get_capacity(), 1000u);
    line.make_ring();
    ASSERT_TRUE(line.has_ring());
    line.write_frame(1.0, 2.0);
    double l = 0.0, r = 0.0;
    line.read_at_delay(&l, &r, 1.0 / 2000.0);
    EXPECT_EQ(l, 1.0);
    EXPECT_EQ(r, 2.0);
    line.release_ring();
    EXPECT_FALSE(line.has_ring());
    line.make_ring();
    line.read_at_delay(&l, &r, 1.0 / 2000.0);
    EXPECT_EQ(l, 0.0);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(line.get_write_index(), 0u);
}

// The ring is resident once made: writing every position of a 5-second
// stereo ring takes (next to) no page faults, where a ring left to be
// faulted in on first touch would take one per page.
TEST(FractionalDelayLine, RingIsResidentWhenMade) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer rings come from the checked heap, not resident "
                    "mappings";
#elif defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer faults in its shadow of every page written";
#endif
    Stereo_Line line(48000.0, 5.0);
    const long pages = static_cast<long>(line.get_ring_bytes() / 4096);
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    for (uint32_t n = 0; n <= line.get_capacity(); ++n)
        line.write_frame(1.0, -1.0);
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    const long faults = after.ru_minflt - before.ru_minflt + after.ru_majflt - before.ru_majflt;
    // Allow a quarter of the ring's pages (a few faults elsewhere), far
    // fewer than all.
    EXPECT_LT(faults, pages / 4) << pages << " pages";
}

TEST(FractionalDelayLine, RefusesSizesItCannotHold) {
    const double bad[][2] = {{0.0, 5.0},           {-44100.0, 5.0}, {nan_value, 5.0},
                             {inf_value, 5.0},     {44100.0, 0.0},  {44100.0, -5.0},
                             {44100.0, nan_value}, {1e9, 10.0},     {-1.0, -1.0}};
    for (const auto& b : bad) {
        EXPECT_THROW(Mono_Line(b[0], b[1]), std::invalid_argument) << b[0] << " " << b[1];
        EXPECT_THROW(Stereo_Line(b[0], b[1]), std::invalid_argument) << b[0] << " " << b[1];
    }
    Mono_Line line(1000.0, 0.5);
    line.write_frame(3.0);
    for (double rate : {0.0, nan_value, inf_value, -8.0, 1e12}) {
        EXPECT_THROW(line.set_sample_rate(rate), std::invalid_argument) << rate;
    }
    EXPECT_EQ(line.get_sample_rate(), 1000.0) << "a refused rate changes nothing";
    EXPECT_EQ(line.get_capacity(), 500u);
    double y = 0.0;
    line.read_at_delay(&y, 0.001);
    EXPECT_EQ(y, 3.0);
}

TEST(FractionalDelayLineDeathTest, FailedAllocationThrowsBadAlloc) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer runtimes need their own address-space reserve";
#else
    // 10^9 frames: two rings of 16 GB each, far beyond the limit.
    EXPECT_EXIT(
        {
            limit_address_space(256u << 20);
            try {
                Mono_Line line(1e6, 1000.0);
                _exit(1);
            } catch (const std::bad_alloc&) {
            }
            try {
                Stereo_Line line(1e6, 1000.0);
                _exit(2);
            } catch (const std::bad_alloc&) {
            }
            // A failed resize keeps the line as it was.
            Mono_Line line(1.0, 1000.0);
            line.write_frame(4.0);
            try {
                line.set_sample_rate(1e6);
                _exit(3);
            } catch (const std::bad_alloc&) {
            }
            double y = 0.0;
            line.read_at_delay(&y, 1.0);
            _exit(line.get_capacity() == 1000u && line.get_sample_rate() == 1.0 && y == 4.0 ? 0
                                                                                            : 4);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

// Whole-sample delay lines.

TEST(SampleDelayLine, OldestAndNewestOfASmallRing) {
    FN_Sample_Delay_Line_Mono line(3);
    EXPECT_EQ(line.get_capacity(), 3u);
    EXPECT_EQ(line.get_length(), 3u);
    EXPECT_EQ(line.get_write_index(), 0u);
    for (double x : {1.0, 2.0, 3.0}) {
        line.write_frame(x);
    }
    double y = 0.0;
    line.read_oldest(&y);
    EXPECT_EQ(y, 1.0);
    line.write_frame(4.0);
    line.read_oldest(&y);
    EXPECT_EQ(y, 2.0);
    EXPECT_EQ(line.read_at_delay(1), 4.0);
    EXPECT_EQ(line.read_at_delay(2), 3.0);
    EXPECT_EQ(line.read_at_delay(3), 2.0);
}

TEST(SampleDelayLine, ReadsMatchHistoryForEveryDelayAndLength) {
    for (uint32_t length : {1u, 2u, 5u, 9u}) {
        FN_Sample_Delay_Line_Mono mono(9);
        FN_Sample_Delay_Line_Stereo stereo(9);
        mono.set_length(length);
        stereo.set_length(length);
        History h;
        for (int n = 0; n < 40; ++n) {
            double oldest = 0.0, ol = 0.0, orr = 0.0;
            mono.read_oldest(&oldest);
            stereo.read_oldest(&ol, &orr);
            EXPECT_EQ(oldest, h.back(length)) << "reading the oldest delays by the length";
            EXPECT_EQ(ol, h.back(length));
            EXPECT_EQ(orr, -h.back(length));
            mono.write_frame(n + 1.0);
            stereo.write_frame(n + 1.0, -(n + 1.0));
            h.x.push_back(n + 1.0);
            for (uint32_t k = 1; k <= length; ++k) {
                double l = 0.0, r = 0.0, z = 0.0;
                stereo.read_at_delay(k, &l, &r);
                mono.read_at_delay_or_zero(k, &z);
                // k = 1 is the sample just written.
                ASSERT_EQ(mono.read_at_delay(k), h.back(k)) << "length " << length;
                ASSERT_EQ(l, h.back(k));
                ASSERT_EQ(r, -h.back(k));
                ASSERT_EQ(z, h.back(k));
            }
        }
    }
}

TEST(SampleDelayLine, LengthAndOutOfRangeDelays) {
    FN_Sample_Delay_Line_Mono mono(4);
    FN_Sample_Delay_Line_Stereo stereo(4);
    mono.set_length(100);
    stereo.set_length(100);
    EXPECT_EQ(mono.get_length(), 4u) << "lowered to the capacity";
    EXPECT_EQ(stereo.get_length(), 4u);
    for (double x : {1.0, 2.0, 3.0, 4.0, 5.0}) {
        mono.write_frame(x);
        stereo.write_frame(x, -x);
    }
    double z = 9.0, l = 9.0, r = 9.0;
    mono.read_at_delay_or_zero(0, &z);
    EXPECT_EQ(z, 0.0);
    mono.read_at_delay_or_zero(5, &z);
    EXPECT_EQ(z, 0.0);
    stereo.read_at_delay_or_zero(0, &l, &r);
    EXPECT_EQ(l, 0.0);
    EXPECT_EQ(r, 0.0);
    stereo.read_at_delay_or_zero(7, &l, &r);
    EXPECT_EQ(l, 0.0);
    EXPECT_EQ(r, 0.0);
    // Beyond the length a read is held at the length: the oldest sample.
    for (uint32_t k : {5u, 6u, 1000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(mono.read_at_delay(k), 2.0) << k;
        stereo.read_at_delay(k, &l, &r);
        EXPECT_EQ(l, 2.0);
        EXPECT_EQ(r, -2.0);
    }
}

TEST(SampleDelayLine, ShorterLengthWrapsAfterTheNextWrite) {
    FN_Sample_Delay_Line_Mono line(8);
    for (int n = 0; n < 6; ++n) {
        line.write_frame(n + 1.0);
    }
    line.set_length(4);
    EXPECT_EQ(line.get_write_index(), 6u) << "the write index is kept";
    line.write_frame(7.0);
    EXPECT_EQ(line.get_write_index(), 0u) << "the write lands, then wraps to 0";
    // Reads address the ring of the new length: position 0 + 4 − 1 holds 4.
    EXPECT_EQ(line.read_at_delay(1), 4.0);
    line.write_frame(8.0);
    EXPECT_EQ(line.read_at_delay(1), 8.0);
    EXPECT_EQ(line.read_at_delay(4), 2.0) << "position 1 + 4 − 4";
    // A length of 0 keeps every write at position 0 and every read in bounds.
    line.set_length(0);
    line.write_frame(9.0);
    EXPECT_EQ(line.get_write_index(), 0u);
    line.write_frame(10.0);
    EXPECT_EQ(line.get_write_index(), 0u);
    double oldest = 0.0;
    line.read_oldest(&oldest);
    EXPECT_EQ(oldest, 10.0);
    EXPECT_EQ(line.read_at_delay(1), 10.0) << "held at the length";
}

TEST(SampleDelayLine, ClearKeepsLengthAndPosition) {
    FN_Sample_Delay_Line_Stereo line(5);
    line.set_length(3);
    line.write_frame(1.0, 2.0);
    line.write_frame(3.0, 4.0);
    line.clear();
    EXPECT_EQ(line.get_length(), 3u);
    EXPECT_EQ(line.get_write_index(), 2u);
    for (uint32_t k = 1; k <= 3; ++k) {
        double l = 1.0, r = 1.0;
        line.read_at_delay(k, &l, &r);
        EXPECT_EQ(l, 0.0);
        EXPECT_EQ(r, 0.0);
    }
    FN_Sample_Delay_Line_Mono mono(2);
    mono.write_frame(5.0);
    mono.clear();
    EXPECT_EQ(mono.read_at_delay(1), 0.0);
    EXPECT_EQ(mono.get_write_index(), 1u);
}

TEST(SampleDelayLine, ZeroCapacityIsRefused) {
    EXPECT_THROW(FN_Sample_Delay_Line_Mono(0), std::invalid_argument);
    EXPECT_THROW(FN_Sample_Delay_Line_Stereo(0), std::invalid_argument);
}
