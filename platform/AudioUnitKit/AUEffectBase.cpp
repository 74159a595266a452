#include "platform/AudioUnitKit/AUEffectBase.h"

#include <cstring>

AUEffectBase::AUEffectBase(AudioComponentInstance instance, bool inProcessesInPlace)
    : AUBase(instance, 1, 1), mProcessInPlace(inProcessesInPlace) {}

AUEffectBase::~AUEffectBase() = default;

namespace {

bool ConfigurationMatches(const AUChannelInfo& info, UInt32 in, UInt32 out) {
    const int wantIn = info.inChannels;
    const int wantOut = info.outChannels;
    if (wantIn == -1 && wantOut == -1)
        return in == out;
    const bool inOk = wantIn < 0 || static_cast<UInt32>(wantIn) == in;
    const bool outOk = wantOut < 0 || static_cast<UInt32>(wantOut) == out;
    return inOk && outOk;
}

// Copies `frames` floats of each input channel to the same output channel;
// output channels without an input channel are zeroed.
void CopyChannels(const AudioBufferList& in, AudioBufferList& out, UInt32 frames) {
    for (UInt32 c = 0; c < out.mNumberBuffers; ++c) {
        auto* dst = static_cast<float*>(out.mBuffers[c].mData);
        if (c < in.mNumberBuffers) {
            const auto* src = static_cast<const float*>(in.mBuffers[c].mData);
            if (src != dst)
                std::memmove(dst, src, std::size_t{frames} * sizeof(float));
        } else {
            std::memset(dst, 0, std::size_t{frames} * sizeof(float));
        }
    }
}

// The part [offset, offset + frames) of every buffer of list.
AudioBufferList Slice(const AudioBufferList& list, UInt32 offset, UInt32 frames) {
    AudioBufferList slice = list;
    for (UInt32 c = 0; c < slice.mNumberBuffers; ++c) {
        slice.mBuffers[c].mData = static_cast<float*>(list.mBuffers[c].mData) + offset;
        slice.mBuffers[c].mDataByteSize = frames * static_cast<UInt32>(sizeof(float));
    }
    return slice;
}

// True when list has `channels` buffers that each hold `frames` floats.
bool HoldsFrames(const AudioBufferList& list, UInt32 channels, UInt32 frames) {
    if (list.mNumberBuffers != channels || channels > kAudioBufferListCapacity)
        return false;
    for (UInt32 c = 0; c < channels; ++c)
        if (list.mBuffers[c].mData == nullptr ||
            list.mBuffers[c].mDataByteSize < frames * sizeof(float))
            return false;
    return true;
}

} // namespace

OSStatus AUEffectBase::Initialize() {
    const UInt32 in = GetInput(0)->NumberChannels();
    const UInt32 out = GetOutput(0)->NumberChannels();
    const AUChannelInfo* table = nullptr;
    const UInt32 count = SupportedNumChannels(&table);
    if (count > 0 && table != nullptr) {
        bool found = false;
        for (UInt32 i = 0; i < count && !found; ++i)
            found = ConfigurationMatches(table[i], in, out);
        if (!found)
            return kAudioUnitErr_FormatNotSupported;
    } else if (in != out) {
        return kAudioUnitErr_FormatNotSupported;
    }
    const std::size_t frames = GetMaxFramesPerSlice();
    mInputMemory.assign(frames * in, 0.0f);
    mOutputMemory.assign(frames * out, 0.0f);
    return noErr;
}

void AUEffectBase::Cleanup() {
    std::vector<float>().swap(mInputMemory);
    std::vector<float>().swap(mOutputMemory);
}

OSStatus AUEffectBase::ProcessBufferLists(AudioUnitRenderActionFlags&,
                                          const AudioBufferList& inBuffer,
                                          AudioBufferList& outBuffer, UInt32 inNumberFrames) {
    CopyChannels(inBuffer, outBuffer, inNumberFrames);
    return noErr;
}

// ---- Properties ----

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                       AudioUnitElement element, UInt32& outDataSize,
                                       bool& outWritable) {
    switch (id) {
    case kAudioUnitProperty_BypassEffect:
    case kAudioUnitProperty_InPlaceProcessing:
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        if (element != 0)
            return kAudioUnitErr_InvalidElement;
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_SetRenderCallback:
        if (scope != kAudioUnitScope_Input)
            return kAudioUnitErr_InvalidScope;
        if (GetInput(element) == nullptr)
            return kAudioUnitErr_InvalidElement;
        outDataSize = sizeof(AURenderCallbackStruct);
        outWritable = true;
        return noErr;
    default:
        return AUBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
    }
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                   AudioUnitElement element, void* outData) {
    switch (id) {
    case kAudioUnitProperty_BypassEffect:
        *static_cast<UInt32*>(outData) = IsBypassEffect() ? 1 : 0;
        return noErr;
    case kAudioUnitProperty_InPlaceProcessing:
        *static_cast<UInt32*>(outData) = ProcessesInPlace() ? 1 : 0;
        return noErr;
    case kAudioUnitProperty_SetRenderCallback:
        *static_cast<AURenderCallbackStruct*>(outData) = mRenderCallback;
        return noErr;
    default:
        return AUBase::GetProperty(id, scope, element, outData);
    }
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                   AudioUnitElement element, const void* inData,
                                   UInt32 inDataSize) {
    switch (id) {
    case kAudioUnitProperty_BypassEffect:
    case kAudioUnitProperty_InPlaceProcessing:
    case kAudioUnitProperty_SetRenderCallback: {
        UInt32 size = 0;
        bool writable = false;
        const OSStatus status = GetPropertyInfo(id, scope, element, size, writable);
        if (status != noErr)
            return status;
        if (inDataSize != size)
            return kAudioUnitErr_InvalidPropertyValue;
        if (id == kAudioUnitProperty_BypassEffect)
            SetBypassEffect(*static_cast<const UInt32*>(inData) != 0);
        else if (id == kAudioUnitProperty_InPlaceProcessing)
            SetProcessesInPlace(*static_cast<const UInt32*>(inData) != 0);
        else
            mRenderCallback = *static_cast<const AURenderCallbackStruct*>(inData);
        return noErr;
    }
    default:
        return AUBase::SetProperty(id, scope, element, inData, inDataSize);
    }
}

// ---- Render chain ----

OSStatus AUEffectBase::DoRender(AudioUnitRenderActionFlags& ioActionFlags,
                                const AudioTimeStamp& inTimeStamp, UInt32 inBusNumber,
                                UInt32 inNumberFrames, AudioBufferList& ioData) {
    if (inBusNumber != 0)
        return kAudioUnitErr_InvalidElement;
    const UInt32 inChannels = GetInput(0)->NumberChannels();
    const UInt32 outChannels = GetOutput(0)->NumberChannels();
    const UInt32 bytes = inNumberFrames * static_cast<UInt32>(sizeof(float));
    if (ioData.mNumberBuffers != outChannels)
        return paramErr;
    for (UInt32 c = 0; c < outChannels; ++c)
        if (ioData.mBuffers[c].mData != nullptr && ioData.mBuffers[c].mDataByteSize < bytes)
            return paramErr;
    if (mRenderCallback.inputProc == nullptr)
        return kAudioUnitErr_NoConnection;
    if (inNumberFrames == 0) // nothing to pull or process; the events still count
        return ProcessScheduledSlices(ioActionFlags, ioData, ioData, 0);

    // Pull the input into the kit's own buffers (the callback may hand over
    // pointers of its own instead).
    const std::size_t maxFrames = GetMaxFramesPerSlice();
    AudioBufferList input{};
    input.mNumberBuffers = inChannels;
    for (UInt32 c = 0; c < inChannels; ++c)
        input.mBuffers[c] = AudioBuffer{1, bytes, mInputMemory.data() + c * maxFrames};
    AudioUnitRenderActionFlags pullFlags = 0;
    const OSStatus pulled = mRenderCallback.inputProc(mRenderCallback.inputProcRefCon, &pullFlags,
                                                      &inTimeStamp, 0, inNumberFrames, &input);
    if (pulled != noErr)
        return pulled;
    if (!HoldsFrames(input, inChannels, inNumberFrames))
        return paramErr;

    const bool inPlace = ProcessesInPlace() && inChannels == outChannels;
    for (UInt32 c = 0; c < outChannels; ++c) {
        if (ioData.mBuffers[c].mData == nullptr)
            ioData.mBuffers[c].mData =
                inPlace ? input.mBuffers[c].mData : mOutputMemory.data() + c * maxFrames;
        ioData.mBuffers[c].mNumberChannels = 1;
        ioData.mBuffers[c].mDataByteSize = bytes;
    }
    if (inPlace) {
        CopyChannels(input, ioData, inNumberFrames);
        return ProcessScheduledSlices(ioActionFlags, ioData, ioData, inNumberFrames);
    }
    return ProcessScheduledSlices(ioActionFlags, input, ioData, inNumberFrames);
}

OSStatus AUEffectBase::DoProcess(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp&,
                                 UInt32 inNumberFrames, AudioBufferList& ioData) {
    const UInt32 inChannels = GetInput(0)->NumberChannels();
    const UInt32 outChannels = GetOutput(0)->NumberChannels();
    if (inChannels != outChannels || !HoldsFrames(ioData, inChannels, inNumberFrames))
        return paramErr;
    return ProcessScheduledSlices(ioActionFlags, ioData, ioData, inNumberFrames);
}

OSStatus AUEffectBase::ProcessScheduledSlices(AudioUnitRenderActionFlags& ioActionFlags,
                                              const AudioBufferList& in, AudioBufferList& out,
                                              UInt32 frames) {
    ScheduledEvents& scheduled = PendingParameterEvents();
    // No event scheduled: the block is one slice, handed over as it is (no
    // sorting, no slicing of the buffer lists).
    if (scheduled.count == 0 && !IsBypassEffect())
        return frames > 0 ? ProcessBufferLists(ioActionFlags, in, out, frames) : noErr;
    auto offset = [&](UInt32 i) { return scheduled.events[i].eventValues.immediate.bufferOffset; };

    // Stable insertion sort by offset: events at one offset keep their order.
    for (UInt32 i = 1; i < scheduled.count; ++i) {
        const AudioUnitParameterEvent event = scheduled.events[i];
        UInt32 j = i;
        while (j > 0 && offset(j - 1) > event.eventValues.immediate.bufferOffset) {
            scheduled.events[j] = scheduled.events[j - 1];
            --j;
        }
        scheduled.events[j] = event;
    }

    OSStatus result = noErr;
    UInt32 next = 0;
    if (IsBypassEffect()) {
        CopyChannels(in, out, frames);
    } else {
        UInt32 position = 0;
        while (position < frames) {
            while (next < scheduled.count && offset(next) <= position)
                ApplyParameterEvent(scheduled.events[next++]);
            const UInt32 end =
                next < scheduled.count && offset(next) < frames ? offset(next) : frames;
            const AudioBufferList sliceIn = Slice(in, position, end - position);
            AudioBufferList sliceOut = Slice(out, position, end - position);
            result = ProcessBufferLists(ioActionFlags, sliceIn, sliceOut, end - position);
            if (result != noErr)
                break;
            position = end;
        }
    }
    // Whatever was not reached (offsets past the end, bypass, an error) still
    // takes effect, so the store ends as the host asked.
    while (next < scheduled.count)
        ApplyParameterEvent(scheduled.events[next++]);
    scheduled.count = 0;
    return result;
}
