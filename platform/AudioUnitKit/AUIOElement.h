// An input or output bus: an element with a stream format.
#pragma once

#include "platform/AudioUnitKit/AUElement.h"

class AUIOElement : public AUElement {
  public:
    // Starts with the canonical format at kAUDefaultSampleRate and
    // kAUDefaultChannels. Host thread.
    AUIOElement();

    // The bus's format. Host thread, or the audio thread while the unit is
    // initialized (the format does not change then).
    const AudioStreamBasicDescription& GetStreamFormat() const { return mStreamFormat; }
    UInt32 NumberChannels() const { return mStreamFormat.mChannelsPerFrame; }

    // Replaces the format; the caller has checked it (AUBase::IsFormatSupported).
    // Host thread, while the unit is not initialized.
    void SetStreamFormat(const AudioStreamBasicDescription& format) { mStreamFormat = format; }

  private:
    AudioStreamBasicDescription mStreamFormat;
};
