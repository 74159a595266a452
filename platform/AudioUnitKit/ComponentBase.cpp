/*
 * Runs the life of a component object behind a C-style entry point: Open builds it through a
 * factory and stores it in its instance, Call passes later selectors to its virtual dispatch, and
 * Close destroys it and clears the instance. Exceptions stop at this boundary and become status
 * codes. The base class itself answers only can-do and version.
 */
#include "platform/AudioUnitKit/ComponentBase.h"
#include "platform/AudioUnitKit/ComponentEntryPoint.h"

#include <mutex>
#include <new>

ComponentBase::ComponentBase(AudioComponentInstance instance) : mComponentInstance(instance) {}

ComponentBase::~ComponentBase() = default;

void ComponentBase::PostConstructor() {}

void ComponentBase::PreDestructor() {}

UInt32 ComponentBase::Version() {
    return 0;
}

bool ComponentBase::CanDo(SInt16 selector) const {
    return selector == kComponentOpenSelect || selector == kComponentCloseSelect ||
           selector == kComponentCanDoSelect || selector == kComponentVersionSelect;
}

OSStatus ComponentBase::ComponentEntryDispatch(const ComponentParameters& params) {
    switch (params.what) {
    case kComponentCanDoSelect: {
        if (params.params == nullptr)
            return paramErr;
        const auto& p = *static_cast<const ComponentCanDoParams*>(params.params);
        // The answer travels in the status result, so 0 here means "not served", although it
        // equals noErr.
        return CanDo(p.selector) ? 1 : 0;
    }
    case kComponentVersionSelect:
        return static_cast<OSStatus>(Version());
    default:
        return badComponentSelector;
    }
}

namespace component_detail {

namespace {

// Serialises the construction of components across the process.
std::mutex& OpenMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

OSStatus Open(const ComponentParameters& params, Factory factory) {
    if (params.params == nullptr)
        return paramErr;
    const auto& p = *static_cast<const ComponentOpenParams*>(params.params);
    if (p.instance == nullptr)
        return badComponentInstance;
    // Held until Open returns, PostConstructor included; the mutex is not recursive, so a
    // component must not open another one on this thread while it is being built.
    std::lock_guard<std::mutex> lock(OpenMutex());
    ComponentBase* object = nullptr;
    try {
        object = factory(p.instance);
        object->PostConstructor();
        SetComponentInstanceStorage(p.instance, object);
        return noErr;
    } catch (const std::bad_alloc&) {
        // Still null if the factory threw, which delete ignores; if PostConstructor threw, the
        // object is destroyed without a PreDestructor call.
        delete object;
        return memFullErr;
    } catch (OSStatus status) {
        delete object;
        return status;
    } catch (short status) {
        delete object;
        return static_cast<OSStatus>(status);
    } catch (...) {
        delete object;
        return -1;
    }
}

OSStatus Close(const ComponentParameters&, ComponentBase* object) {
    // Read first, because the handle is needed after the object is deleted.
    AudioComponentInstance instance = object->GetComponentInstance();
    try {
        object->PreDestructor();
    } catch (...) {
        // The object goes away whatever its pre-destructor says.
    }
    delete object;
    SetComponentInstanceStorage(instance, nullptr);
    return noErr;
}

OSStatus Call(const ComponentParameters& params, ComponentBase* object) {
    try {
        return object->ComponentEntryDispatch(params);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (OSStatus status) {
        return status;
    } catch (short status) {
        return static_cast<OSStatus>(status);
    } catch (...) {
        return -1;
    }
}

} // namespace component_detail
