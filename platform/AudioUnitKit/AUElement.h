// One element of a scope: a store of indexed parameters (ids 0 .. count-1).
// Values are single-precision floats held in atomics, so hosts, listeners
// and the audio thread may read and write them at any time without a lock.
#pragma once

#include "platform/AudioUnitKit/AudioUnitTypes.h"

#include <atomic>
#include <memory>

class AUElement {
  public:
    AUElement() = default;
    virtual ~AUElement() = default;

    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;

    // Makes room for `count` parameters, ids 0 .. count-1, all 0.0 (values
    // already stored for ids below count are kept). Allocates: host thread,
    // before the unit is rendered or notified (normally its constructor).
    void UseIndexedParameters(UInt32 count);

    // Number of parameters. Any thread.
    UInt32 GetNumberOfParameters() const { return mParameterCount; }

    // True when `id` is one of this element's parameters. Any thread.
    bool HasParameterID(AudioUnitParameterID id) const { return id < mParameterCount; }

    // The stored value; 0.0 for an id the element does not have. Any thread.
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const;

    // Stores a value (not clamped); kAudioUnitErr_InvalidParameter for an id
    // the element does not have. Any thread, the audio thread included.
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value);

  private:
    std::unique_ptr<std::atomic<AudioUnitParameterValue>[]> mValues;
    UInt32 mParameterCount = 0;
};
