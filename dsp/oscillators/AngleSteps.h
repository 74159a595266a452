#pragma once

#include <cstdint>

// One oscillator's angle held by value for a run of steps, so that a caller
// can step the angles of several oscillators in one loop (their additions
// then overlap in the processor instead of each waiting for the one before).
// step(i) writes the sine's argument of step i, offset + angle, to
// arguments[i], then advances and wraps the angle exactly as the oscillator's
// own step does. The oscillator takes the angle back when the run is done.
struct AngleSteps {
    double offset;
    double angle;
    double increment;
    double two_pi;
    double* arguments;

    void step(uint32_t i) {
        arguments[i] = offset + angle;
        angle = angle + increment;
        if (angle > two_pi) {
            angle = angle - two_pi;
        }
    }
};
