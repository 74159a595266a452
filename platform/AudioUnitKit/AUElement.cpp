/*
 * Keeps an element's parameters in an array of relaxed atomics, bounded by a count that
 * UseIndexedParameters sets and the accessors check. It also gives a new bus its default stream
 * format.
 */
#include "platform/AudioUnitKit/AUElement.h"
#include "platform/AudioUnitKit/AUIOElement.h"

void AUElement::UseIndexedParameters(UInt32 count) {
    auto values = std::make_unique<std::atomic<AudioUnitParameterValue>[]>(count);
    // Growing from 2 to 4 keeps ids 0 and 1 and zeroes 2 and 3; the old array must stay alive
    // until they are copied.
    for (UInt32 i = 0; i < count; ++i)
        values[i].store(i < mParameterCount ? mValues[i].load(std::memory_order_relaxed) : 0.0f,
                        std::memory_order_relaxed);
    mValues = std::move(values);
    mParameterCount = count;
}

AudioUnitParameterValue AUElement::GetParameter(AudioUnitParameterID id) const {
    if (id >= mParameterCount)
        return 0.0f;
    return mValues[id].load(std::memory_order_relaxed);
}

OSStatus AUElement::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
    if (id >= mParameterCount)
        return kAudioUnitErr_InvalidParameter;
    mValues[id].store(value, std::memory_order_relaxed);
    return noErr;
}

AUIOElement::AUIOElement()
    : mStreamFormat(
          AudioStreamBasicDescriptionMakeCanonical(kAUDefaultSampleRate, kAUDefaultChannels)) {}
