#pragma once

#include "dsp/delay_lines/FractionalDelayLine.h"
#include "dsp/delay_lines/RingCursor.h"
#include "dsp/delay_lines/SampleForms.h"

#include <cstdint>

namespace fn_fractional_delay_detail {

// A fractional delay line of C channels for a run of frames on the audio
// thread: the ring and positions held by value, so a loop over the frames
// keeps them in registers (a store through a double pointer could otherwise
// alias the line's own fields and force them to be reloaded every frame).
// Writes and reads act as the line's own; the positions go back to the line
// when the cursor is destroyed. While a cursor lives, the line itself is not
// used.
template <int C> class LineCursor : public SampleForms<LineCursor<C>, C> {
  public:
    using Frame = fn_frame::Frame<C>;

    explicit LineCursor(FractionalDelayLine<C>& line) : line(line), cursor(line.cursor()) {}
    ~LineCursor() { line.take_positions(cursor); }
    LineCursor(const LineCursor&) = delete;
    LineCursor& operator=(const LineCursor&) = delete;

    void write(Frame x) { cursor.write(x); }
    // Asks the caches for the ring blocks the next `count` writes will store
    // (both copies), so that a run of frames finds them there.
    void prefetch_writes(uint32_t count) const { cursor.prefetch_writes(count); }
    Frame read(double delay_seconds) const { return cursor.read(delay_seconds); }
    // For reads computed ahead: offset_at_delay gives the whole frames and
    // weight of a read at `delay` seconds, read(whole, weight) then reads as
    // read(delay) would at that delay.
    ReadOffset offset_at_delay(double delay_seconds) const {
        return cursor.offset_at_delay(delay_seconds);
    }
    Frame read(int32_t whole, double weight) const { return cursor.read(whole, weight); }

  private:
    FractionalDelayLine<C>& line;
    RingCursor<C> cursor;
};

} // namespace fn_fractional_delay_detail
