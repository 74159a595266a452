/*
 * Answers the selector calls a host makes on an audio unit and supplies default behaviour for a
 * derived unit to build on. ComponentEntryDispatch turns a selector and an untyped parameter block
 * into a typed call; property calls then go through GetPropertyInfo, which settles scope, element,
 * size and writability before GetProperty or SetProperty touches data. Parameters and stream
 * formats live in elements, held in three scopes that are filled once. DoInitialize and DoCleanup
 * wrap Initialize and Cleanup and keep mInitialized, on which rendering depends. Parameter batches
 * and presets are checked in full before anything is stored.
 */
#include "platform/AudioUnitKit/AUBase.h"

#include <cmath>
#include <new>

AUBase::AUBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs)
    : ComponentBase(instance), mInitialNumInputs(numInputs), mInitialNumOutputs(numOutputs) {
    CreateElements();
}

AUBase::~AUBase() = default;

// The constructor has already built the elements, so this call returns at the mElementsCreated
// test; without that test every scope would get its elements twice.
void AUBase::PostConstructor() {
    CreateElements();
}

// Adds one global element and as many input and output elements as the constructor was told. The
// two bus scopes must receive nothing but AUIOElement objects, because GetInput and GetOutput
// downcast without a check.
void AUBase::CreateElements() {
    if (mElementsCreated)
        return;
    mGlobalScope.AddElement(std::make_unique<AUElement>());
    for (UInt32 i = 0; i < mInitialNumInputs; ++i)
        mInputScope.AddElement(std::make_unique<AUIOElement>());
    for (UInt32 i = 0; i < mInitialNumOutputs; ++i)
        mOutputScope.AddElement(std::make_unique<AUIOElement>());
    mElementsCreated = true;
}

// ---- Default operations ----

OSStatus AUBase::Initialize() {
    return noErr;
}

// Runs from DoCleanup, and also from DoInitialize after a failed Initialize, so a unit's own
// version must cope with resources that were never or only partly acquired.
void AUBase::Cleanup() {}

OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement) {
    return noErr;
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
    return kAudioUnitErr_InvalidParameter;
}

// With this answer the value strings property reads as absent, since GetPropertyInfo passes the
// status straight on.
OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

Float64 AUBase::GetLatency() {
    return 0.0;
}

Float64 AUBase::GetTailTime() {
    return 0.0;
}

// While this is false GetPropertyInfo reports the tail time property as invalid, so a unit with a
// tail has to change this answer as well as GetTailTime.
bool AUBase::SupportsTail() {
    return false;
}

// A count of 0 means the unit publishes no channel table, and the property is then reported as
// invalid. Callers may pass null to learn the count alone, as GetPropertyInfo does.
UInt32 AUBase::SupportedNumChannels(const AUChannelInfo** outInfo) {
    if (outInfo != nullptr)
        *outInfo = nullptr;
    return 0;
}

// Formats are frozen while the unit is initialized. SetProperty asks this only for a real change,
// so setting the current format again still succeeds.
bool AUBase::StreamFormatWritable(AudioUnitScope, AudioUnitElement) {
    return !IsInitialized();
}

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32, UInt32,
                          AudioBufferList&) {
    return kAudio_UnimplementedError;
}

OSStatus AUBase::DoProcess(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32,
                           AudioBufferList&) {
    return kAudio_UnimplementedError;
}

// ---- Elements ----

const AUScope* AUBase::GetScope(AudioUnitScope scope) const {
    // Any scope besides these three gives null, which callers turn into
    // kAudioUnitErr_InvalidScope.
    switch (scope) {
    case kAudioUnitScope_Global:
        return &mGlobalScope;
    case kAudioUnitScope_Input:
        return &mInputScope;
    case kAudioUnitScope_Output:
        return &mOutputScope;
    default:
        return nullptr;
    }
}

// Sets outStatus on every path: noErr with an element, otherwise null with an error that tells a
// bad scope from a bad element number. Callers can therefore test the pointer and return the
// status as it is.
AUElement* AUBase::GetElement(AudioUnitScope scope, AudioUnitElement element,
                              OSStatus& outStatus) const {
    const AUScope* s = GetScope(scope);
    if (s == nullptr) {
        outStatus = kAudioUnitErr_InvalidScope;
        return nullptr;
    }
    AUElement* e = s->GetElement(element);
    outStatus = e != nullptr ? noErr : kAudioUnitErr_InvalidElement;
    return e;
}

// The static_cast relies on CreateElements having put AUIOElement objects in this scope. An
// element number the scope doesn't have stays null through the cast.
AUIOElement* AUBase::GetInput(AudioUnitElement element) const {
    return static_cast<AUIOElement*>(mInputScope.GetElement(element));
}

AUIOElement* AUBase::GetOutput(AudioUnitElement element) const {
    return static_cast<AUIOElement*>(mOutputScope.GetElement(element));
}

const AudioStreamBasicDescription& AUBase::GetStreamFormat(AudioUnitScope scope,
                                                           AudioUnitElement element) const {
    // The function returns a reference, so the answer for a scope without buses or a missing
    // element needs static storage. It is all zeros, so such a query yields a sample rate of 0 and
    // no channels.
    static const AudioStreamBasicDescription none{};
    const AUIOElement* io = scope == kAudioUnitScope_Input    ? GetInput(element)
                            : scope == kAudioUnitScope_Output ? GetOutput(element)
                                                              : nullptr;
    return io != nullptr ? io->GetStreamFormat() : none;
}

bool AUBase::IsFormatSupported(const AudioStreamBasicDescription& f) {
    // Written so that a NaN rate fails the range test.
    const bool rateInRange =
        f.mSampleRate >= kAUMinimumSampleRate && f.mSampleRate <= kAUMaximumSampleRate;
    // Four bytes per frame holds for any channel count because the canonical format is
    // non-interleaved: each channel has its own buffer of 32-bit samples, so stereo still has
    // mBytesPerFrame 4, not 8. That is also why the channel count is capped by the number of
    // buffers a list can hold.
    return rateInRange && f.mFormatID == kAudioFormatLinearPCM &&
           f.mFormatFlags == kAudioFormatFlagsAudioUnitCanonical && f.mBytesPerPacket == 4 &&
           f.mFramesPerPacket == 1 && f.mBytesPerFrame == 4 && f.mBitsPerChannel == 32 &&
           f.mChannelsPerFrame >= 1 && f.mChannelsPerFrame <= kAudioBufferListCapacity;
}

// ---- Parameters ----

OSStatus AUBase::GetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                              AudioUnitElement element, AudioUnitParameterValue& outValue) {
    OSStatus status = noErr;
    AUElement* e = GetElement(scope, element, status);
    if (e == nullptr)
        return status;
    // The id is tested before the read, and outValue is left untouched on every error path.
    if (!e->HasParameterID(id))
        return kAudioUnitErr_InvalidParameter;
    outValue = e->GetParameter(id);
    return noErr;
}

// Unlike GetParameter this doesn't test the id itself; the element's SetParameter decides, and its
// status goes back to the caller.
OSStatus AUBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                              AudioUnitElement element, AudioUnitParameterValue value) {
    OSStatus status = noErr;
    AUElement* e = GetElement(scope, element, status);
    if (e == nullptr)
        return status;
    return e->SetParameter(id, value);
}

// Queues a batch whole or not at all: the first loop only checks, the second only appends, so an
// error at the last event leaves the queue as it was. An empty batch succeeds even with a null
// pointer.
OSStatus AUBase::ScheduleParameters(const AudioUnitParameterEvent* events, UInt32 count) {
    if (count == 0)
        return noErr;
    // Comparing with the room left avoids the wraparound that adding a huge count to
    // mScheduled.count could cause. It needs mScheduled.count never to exceed the capacity. With a
    // capacity of 8 and 6 events queued, a batch of 2 fits and a batch of 3 is refused.
    if (events == nullptr || count > kAUMaxScheduledParameterEvents - mScheduled.count)
        return paramErr;
    for (UInt32 i = 0; i < count; ++i) {
        const AudioUnitParameterEvent& event = events[i];
        // Ramps are refused here, which is what lets ApplyParameterEvent read the immediate member
        // of eventValues without looking at the type.
        if (event.eventType != kParameterEvent_Immediate)
            return paramErr;
        OSStatus status = noErr;
        AUElement* e = GetElement(event.scope, event.element, status);
        if (e == nullptr)
            return status;
        if (!e->HasParameterID(event.parameter))
            return kAudioUnitErr_InvalidParameter;
    }
    for (UInt32 i = 0; i < count; ++i)
        mScheduled.events[mScheduled.count++] = events[i];
    return noErr;
}

// Takes the same path as a direct parameter change. The status is dropped, as there is no caller
// to give it to; ScheduleParameters has already checked the scope, element and id of queued
// events.
void AUBase::ApplyParameterEvent(const AudioUnitParameterEvent& event) {
    SetParameter(event.parameter, event.scope, event.element, event.eventValues.immediate.value);
}

// ---- Presets ----

OSStatus AUBase::SaveState(AUClassInfo& outInfo) {
    // The record is built in a local and moved out at the end, so running out of memory halfway
    // leaves the caller's record as it was.
    AUClassInfo info;
    if (const AudioComponentDescription* d =
            GetComponentInstanceDescription(GetComponentInstance())) {
        info.type = d->componentType;
        info.subtype = d->componentSubType;
        info.manufacturer = d->componentManufacturer;
    }
    info.componentVersion = Version();
    info.name = mPresetName;
    // Only global parameters are saved. Ids are taken to run from 0 to count - 1 without gaps, so
    // a unit with 3 parameters saves ids 0, 1 and 2.
    const AUElement* globals = Globals();
    const UInt32 count = globals->GetNumberOfParameters();
    info.parameters.reserve(count);
    for (UInt32 id = 0; id < count; ++id)
        info.parameters.push_back(
            AUClassInfoParameter{kAudioUnitScope_Global, 0, id, globals->GetParameter(id)});
    outInfo = std::move(info);
    return noErr;
}

// Restores a preset in two steps, checking every entry before setting the first, so a refused
// preset changes no parameter. Parameters the preset doesn't mention keep their present values.
OSStatus AUBase::RestoreState(const AUClassInfo& info) {
    const AudioComponentDescription* d = GetComponentInstanceDescription(GetComponentInstance());
    if (d == nullptr || AUClassInfoCheckComponent(info, *d, nullptr) != noErr)
        return kAudioUnitErr_InvalidPropertyValue;
    // Each entry must name an existing parameter and hold a finite value; a single NaN or infinity
    // refuses the whole preset.
    for (const AUClassInfoParameter& p : info.parameters) {
        OSStatus status = noErr;
        const AUElement* e = GetElement(p.scope, p.element, status);
        if (e == nullptr || !e->HasParameterID(p.id) || !std::isfinite(p.value))
            return kAudioUnitErr_InvalidPropertyValue;
    }
    // Copying the string may throw, so it happens before any parameter is set. The move into
    // mPresetName further down needs no memory, so the name can't fail after the values have
    // changed.
    std::string name = info.name;
    for (const AUClassInfoParameter& p : info.parameters)
        SetParameter(p.id, p.scope, p.element, p.value);
    mPresetName = std::move(name);
    return noErr;
}

// ---- Properties ----

namespace {

bool IsBusScope(AudioUnitScope scope) {
    return scope == kAudioUnitScope_Input || scope == kAudioUnitScope_Output;
}

} // namespace

// The gate for all property access: it decides whether a property exists for this scope and
// element, how many bytes it takes and whether it can be set. GetProperty and SetProperty lean on
// these checks, so a new property needs a case here as well as there. outWritable starts false, so
// read-only cases leave it alone.
OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, UInt32& outDataSize, bool& outWritable) {
    OSStatus status = noErr;
    outWritable = false;
    // Properties of the whole unit live in the global scope, element 0.
    auto global = [&]() -> OSStatus {
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        return element == 0 ? noErr : kAudioUnitErr_InvalidElement;
    };
    // GetElement writes its verdict into the captured status, so a missing bus comes back as
    // kAudioUnitErr_InvalidElement.
    auto bus = [&]() -> OSStatus {
        if (!IsBusScope(scope))
            return kAudioUnitErr_InvalidScope;
        GetElement(scope, element, status);
        return status;
    };
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        if ((status = global()) != noErr)
            return status;
        outDataSize = sizeof(AUClassInfo);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_SampleRate:
        if ((status = bus()) != noErr)
            return status;
        outDataSize = sizeof(Float64);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_StreamFormat:
        if ((status = bus()) != noErr)
            return status;
        outDataSize = sizeof(AudioStreamBasicDescription);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_ParameterList: {
        const AUElement* e = GetElement(scope, element, status);
        if (e == nullptr)
            return status;
        // The size follows the parameter count: with 4-byte ids, 3 parameters take 12 bytes. An
        // element without parameters gives size 0 and still succeeds.
        outDataSize = e->GetNumberOfParameters() * sizeof(AudioUnitParameterID);
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo:
        // The element names the parameter; GetParameterInfo checks it.
        if (GetScope(scope) == nullptr)
            return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(AudioUnitParameterInfo);
        return noErr;
    case kAudioUnitProperty_ParameterValueStrings:
        if (GetScope(scope) == nullptr)
            return kAudioUnitErr_InvalidScope;
        // Here the element argument carries the parameter id. The null pointer makes this a
        // question of existence, so a unit's GetParameterValueStrings must accept null and create
        // no array for it.
        if ((status = GetParameterValueStrings(scope, element, nullptr)) != noErr)
            return status;
        outDataSize = sizeof(CFArrayRef);
        return noErr;
    case kAudioUnitProperty_ElementCount:
        // Just the scope is checked, since the count belongs to the scope and the element number
        // plays no part.
        if (GetScope(scope) == nullptr)
            return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(UInt32);
        return noErr;
    case kAudioUnitProperty_Latency:
        if ((status = global()) != noErr)
            return status;
        outDataSize = sizeof(Float64);
        return noErr;
    case kAudioUnitProperty_TailTime:
        if ((status = global()) != noErr)
            return status;
        if (!SupportsTail())
            return kAudioUnitErr_InvalidProperty;
        outDataSize = sizeof(Float64);
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
        if ((status = global()) != noErr)
            return status;
        const UInt32 count = SupportedNumChannels(nullptr);
        if (count == 0)
            return kAudioUnitErr_InvalidProperty;
        outDataSize = count * sizeof(AUChannelInfo);
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        if ((status = global()) != noErr)
            return status;
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return noErr;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// Must follow a successful GetPropertyInfo for the same id, scope and element, with outData
// non-null and at least that many bytes long; DispatchGetProperty sees to this. Several cases do
// no checks of their own because of it.
OSStatus AUBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             void* outData) {
    OSStatus status = noErr;
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        return SaveState(*static_cast<AUClassInfo*>(outData));
    case kAudioUnitProperty_SampleRate:
        *static_cast<Float64*>(outData) = GetStreamFormat(scope, element).mSampleRate;
        return noErr;
    case kAudioUnitProperty_StreamFormat:
        *static_cast<AudioStreamBasicDescription*>(outData) = GetStreamFormat(scope, element);
        return noErr;
    case kAudioUnitProperty_ParameterList: {
        const AUElement* e = GetElement(scope, element, status);
        if (e == nullptr)
            return status;
        auto* ids = static_cast<AudioUnitParameterID*>(outData);
        // Ids equal their index in the element, so the list is simply 0, 1, 2 and so on.
        for (UInt32 i = 0; i < e->GetNumberOfParameters(); ++i)
            ids[i] = i;
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo: {
        auto& info = *static_cast<AudioUnitParameterInfo*>(outData);
        // Clears whatever the caller's memory held, so fields that the unit's GetParameterInfo
        // doesn't fill read as zero.
        info = AudioUnitParameterInfo{};
        return GetParameterInfo(scope, element, info);
    }
    case kAudioUnitProperty_ParameterValueStrings: {
        CFArrayRef strings = nullptr;
        if ((status = GetParameterValueStrings(scope, element, &strings)) != noErr)
            return status;
        // The earlier null-pointer query can't reveal that a unit reports success without an
        // array, so that case is turned into an error here. The array reference is passed on as
        // received, with no retain or release.
        if (strings == nullptr)
            return kAudioUnitErr_InvalidProperty;
        *static_cast<CFArrayRef*>(outData) = strings;
        return noErr;
    }
    // GetScope can be used without a null test because GetPropertyInfo has already refused unknown
    // scopes.
    case kAudioUnitProperty_ElementCount:
        *static_cast<UInt32*>(outData) = GetScope(scope)->GetNumberOfElements();
        return noErr;
    case kAudioUnitProperty_Latency:
        *static_cast<Float64*>(outData) = GetLatency();
        return noErr;
    case kAudioUnitProperty_TailTime:
        *static_cast<Float64*>(outData) = GetTailTime();
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
        const AUChannelInfo* table = nullptr;
        // This count must equal the one returned for the null query in GetPropertyInfo. The
        // caller's buffer was measured with that one, and a larger count here would write past its
        // end.
        const UInt32 count = SupportedNumChannels(&table);
        if (count == 0 || table == nullptr)
            return kAudioUnitErr_InvalidProperty;
        auto* out = static_cast<AUChannelInfo*>(outData);
        for (UInt32 i = 0; i < count; ++i)
            out[i] = table[i];
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        *static_cast<UInt32*>(outData) = mMaxFramesPerSlice;
        return noErr;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             const void* inData, UInt32 inDataSize) {
    UInt32 size = 0;
    bool writable = false;
    OSStatus status = GetPropertyInfo(id, scope, element, size, writable);
    if (status != noErr)
        return status;
    if (!writable)
        return kAudioUnitErr_PropertyNotWritable;
    // The size must match exactly, whereas reading accepts a larger buffer. The casts below depend
    // on this check.
    if (inDataSize != size)
        return kAudioUnitErr_InvalidPropertyValue;
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        return RestoreState(*static_cast<const AUClassInfo*>(inData));
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat: {
        // The scope is input or output and the element exists, as GetPropertyInfo has checked
        // both, so io isn't null.
        AUIOElement* io = scope == kAudioUnitScope_Input ? GetInput(element) : GetOutput(element);
        // Starting from the current format lets a sample rate change keep everything else: setting
        // 48000 on a stereo 44100 bus gives stereo at 48000, which then goes through the same
        // checks as a full format.
        AudioStreamBasicDescription format = io->GetStreamFormat();
        if (id == kAudioUnitProperty_SampleRate)
            format.mSampleRate = *static_cast<const Float64*>(inData);
        else
            format = *static_cast<const AudioStreamBasicDescription*>(inData);
        if (!IsFormatSupported(format))
            return kAudioUnitErr_FormatNotSupported;
        const AudioStreamBasicDescription& current = io->GetStreamFormat();
        // Rate and channel count are enough to compare, because IsFormatSupported fixes the other
        // format fields it tests to single values. An unchanged format returns noErr before the
        // writable test, so a host may repeat it on an initialized unit.
        const bool same = format.mSampleRate == current.mSampleRate &&
                          format.mChannelsPerFrame == current.mChannelsPerFrame;
        if (same)
            return noErr;
        if (!StreamFormatWritable(scope, element))
            return kAudioUnitErr_PropertyNotWritable;
        // IsFormatSupported doesn't look at mReserved, so it is cleared rather than stored with
        // whatever the host left in it.
        format.mReserved = 0;
        io->SetStreamFormat(format);
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        const UInt32 frames = *static_cast<const UInt32*>(inData);
        if (frames == 0 || frames > kAUMaxFramesPerSliceLimit)
            return kAudioUnitErr_InvalidPropertyValue;
        // Repeating the current maximum succeeds even while the unit is initialized; only a real
        // change has to wait for uninitialize.
        if (frames == mMaxFramesPerSlice)
            return noErr;
        // The buffers of an initialized unit are sized to the old maximum.
        if (IsInitialized())
            return kAudioUnitErr_PropertyNotWritable;
        mMaxFramesPerSlice = frames;
        return noErr;
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// ---- Dispatch ----

OSStatus AUBase::DispatchGetPropertyInfo(const AudioUnitGetPropertyInfoParams& p) {
    // Results go to locals first, so either output pointer may be null and neither output is
    // written on an error.
    UInt32 size = 0;
    bool writable = false;
    const OSStatus status = GetPropertyInfo(p.inID, p.inScope, p.inElement, size, writable);
    if (status != noErr)
        return status;
    if (p.outDataSize != nullptr)
        *p.outDataSize = size;
    if (p.outWritable != nullptr)
        *p.outWritable = writable;
    return noErr;
}

// A null outData asks for the size alone. Otherwise ioDataSize gives the room on entry and the
// bytes used on success: a caller offering 64 bytes for a Float64 sample rate gets 8 back. If the
// read fails, ioDataSize keeps its old value.
OSStatus AUBase::DispatchGetProperty(const AudioUnitGetPropertyParams& p) {
    if (p.ioDataSize == nullptr)
        return paramErr;
    UInt32 size = 0;
    bool writable = false;
    OSStatus status = GetPropertyInfo(p.inID, p.inScope, p.inElement, size, writable);
    if (status != noErr)
        return status;
    if (p.outData == nullptr) {
        *p.ioDataSize = size;
        return noErr;
    }
    if (*p.ioDataSize < size)
        return paramErr;
    status = GetProperty(p.inID, p.inScope, p.inElement, p.outData);
    if (status == noErr)
        *p.ioDataSize = size;
    return status;
}

OSStatus AUBase::DispatchSetProperty(const AudioUnitSetPropertyParams& p) {
    if (p.inData == nullptr)
        return paramErr;
    return SetProperty(p.inID, p.inScope, p.inElement, p.inData, p.inDataSize);
}

// Calling it again on an initialized unit does nothing. Exceptions from Initialize become status
// codes here, and mInitialized is set last, so a failed attempt leaves the unit uninitialized and
// open to another try.
OSStatus AUBase::DoInitialize() {
    if (mInitialized)
        return noErr;
    OSStatus status = noErr;
    try {
        status = Initialize();
    } catch (const std::bad_alloc&) {
        status = memFullErr;
    } catch (OSStatus thrown) {
        // Handlers match the thrown type without integer conversions, so an error thrown as a
        // short would miss the OSStatus handler and needs the one below.
        status = thrown;
    } catch (short thrown) {
        status = thrown;
    } catch (...) {
        status = kAudioUnitErr_FailedInitialization;
    }
    if (status != noErr) {
        // Releases what a failed Initialize had already acquired. An exception from Cleanup is
        // swallowed so that the host gets the first error, the one that explains the failure.
        try {
            Cleanup();
        } catch (...) {
        }
        return status;
    }
    // Empties the queue, so events scheduled before initialization are not carried into rendering.
    mScheduled.count = 0;
    mInitialized = true;
    return noErr;
}

void AUBase::DoCleanup() {
    if (!mInitialized)
        return;
    // The flag drops before Cleanup runs, so if Cleanup throws the unit still counts as
    // uninitialized and a second call returns at once.
    mInitialized = false;
    mScheduled.count = 0;
    Cleanup();
}

// Keep this list in step with the cases of ComponentEntryDispatch. True means the selector is
// routed here, not that the unit does the work: DoProcess by default still returns
// kAudio_UnimplementedError.
bool AUBase::CanDo(SInt16 selector) const {
    switch (selector) {
    case kAudioUnitInitializeSelect:
    case kAudioUnitUninitializeSelect:
    case kAudioUnitGetPropertyInfoSelect:
    case kAudioUnitGetPropertySelect:
    case kAudioUnitSetPropertySelect:
    case kAudioUnitGetParameterSelect:
    case kAudioUnitSetParameterSelect:
    case kAudioUnitResetSelect:
    case kAudioUnitRenderSelect:
    case kAudioUnitScheduleParametersSelect:
    case kAudioUnitProcessSelect:
        return true;
    default:
        return ComponentBase::CanDo(selector);
    }
}

// The selector alone determines which struct the untyped block is cast to, so each case must name
// the struct its caller fills in. Initialize and uninitialize take no block and work with a null
// one; selectors not listed go to ComponentBase.
OSStatus AUBase::ComponentEntryDispatch(const ComponentParameters& params) {
    const void* raw = params.params;
    auto needs = [&](auto* typed) { return typed != nullptr; };
    switch (params.what) {
    case kAudioUnitInitializeSelect:
        return DoInitialize();
    case kAudioUnitUninitializeSelect:
        DoCleanup();
        return noErr;
    case kAudioUnitResetSelect: {
        auto* p = static_cast<const AudioUnitResetParams*>(raw);
        return needs(p) ? Reset(p->inScope, p->inElement) : paramErr;
    }
    case kAudioUnitGetPropertyInfoSelect: {
        auto* p = static_cast<const AudioUnitGetPropertyInfoParams*>(raw);
        return needs(p) ? DispatchGetPropertyInfo(*p) : paramErr;
    }
    case kAudioUnitGetPropertySelect: {
        auto* p = static_cast<const AudioUnitGetPropertyParams*>(raw);
        return needs(p) ? DispatchGetProperty(*p) : paramErr;
    }
    case kAudioUnitSetPropertySelect: {
        auto* p = static_cast<const AudioUnitSetPropertyParams*>(raw);
        return needs(p) ? DispatchSetProperty(*p) : paramErr;
    }
    case kAudioUnitGetParameterSelect: {
        auto* p = static_cast<const AudioUnitGetParameterParams*>(raw);
        if (p == nullptr || p->outValue == nullptr)
            return paramErr;
        return GetParameter(p->inID, p->inScope, p->inElement, *p->outValue);
    }
    case kAudioUnitSetParameterSelect: {
        auto* p = static_cast<const AudioUnitSetParameterParams*>(raw);
        return needs(p) ? SetParameter(p->inID, p->inScope, p->inElement, p->inValue) : paramErr;
    }
    case kAudioUnitScheduleParametersSelect: {
        auto* p = static_cast<const AudioUnitScheduleParametersParams*>(raw);
        return needs(p) ? ScheduleParameters(p->inParameterEvent, p->inNumParamEvents) : paramErr;
    }
    case kAudioUnitRenderSelect: {
        auto* p = static_cast<const AudioUnitRenderParams*>(raw);
        if (p == nullptr)
            return paramErr;
        // The order of the tests decides which error a host sees: an uninitialized unit says so
        // even when ioData is null as well.
        if (!mInitialized)
            return kAudioUnitErr_Uninitialized;
        // The maximum can't change while the unit is initialized, so this is the same limit that
        // Initialize saw. With a maximum of 512, a call for 512 frames passes and 513 is refused.
        if (p->inNumberFrames > mMaxFramesPerSlice)
            return kAudioUnitErr_TooManyFramesToProcess;
        if (p->ioData == nullptr)
            return paramErr;
        // DoRender takes references, so missing flags or time are replaced by zeroed locals. When
        // the host does pass flags, the reference is to its own variable and changes reach it;
        // changes to localFlags are lost.
        AudioUnitRenderActionFlags localFlags = 0;
        const AudioTimeStamp zeroTime{};
        return DoRender(p->ioActionFlags != nullptr ? *p->ioActionFlags : localFlags,
                        p->inTimeStamp != nullptr ? *p->inTimeStamp : zeroTime,
                        p->inOutputBusNumber, p->inNumberFrames, *p->ioData);
    }
    case kAudioUnitProcessSelect: {
        auto* p = static_cast<const AudioUnitProcessParams*>(raw);
        if (p == nullptr)
            return paramErr;
        // Applies the same tests in the same order as render, so both calls report the same error
        // for the same mistake. DoProcess gets no bus number, just the one buffer list.
        if (!mInitialized)
            return kAudioUnitErr_Uninitialized;
        if (p->inNumberFrames > mMaxFramesPerSlice)
            return kAudioUnitErr_TooManyFramesToProcess;
        if (p->ioData == nullptr)
            return paramErr;
        AudioUnitRenderActionFlags localFlags = 0;
        const AudioTimeStamp zeroTime{};
        return DoProcess(p->ioActionFlags != nullptr ? *p->ioActionFlags : localFlags,
                         p->inTimeStamp != nullptr ? *p->inTimeStamp : zeroTime, p->inNumberFrames,
                         *p->ioData);
    }
    default:
        return ComponentBase::ComponentEntryDispatch(params);
    }
}
