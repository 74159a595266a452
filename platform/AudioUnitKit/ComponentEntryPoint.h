// The standard component entry dispatch. A component library exports
//
//   AUDIO_COMPONENT_EXPORT OSStatus MyEntry(ComponentParameters* p, void* storage) {
//       return ComponentEntryPoint<MyUnit>::Dispatch(p, storage);
//   }
//
// and hosts open it with AudioComponentInstanceNew(MyEntry, ...).
#pragma once

#include "platform/AudioUnitKit/ComponentBase.h"

namespace component_detail {

using Factory = ComponentBase* (*)(AudioComponentInstance instance);

// Open: under one process-wide mutex, constructs the object through factory,
// runs its PostConstructor and stores it in the instance; noErr. Failures:
// std::bad_alloc gives memFullErr, a thrown OSStatus (int) gives that number,
// a thrown short gives it sign-extended, anything else -1; a partly built
// object is freed and the mutex released on every path. Host thread.
OSStatus Open(const ComponentParameters& params, Factory factory);

// Close: PreDestructor, delete, storage cleared. Host thread.
OSStatus Close(const ComponentParameters& params, ComponentBase* object);

// Any other selector, to object->ComponentEntryDispatch. Exceptions that
// escape are mapped as on open. The selector's thread.
OSStatus Call(const ComponentParameters& params, ComponentBase* object);

} // namespace component_detail

template <class Class> class ComponentEntryPoint {
  public:
    // The whole entry: open (selector -1, storage null), close (-2) and
    // everything else. paramErr for null params; badComponentInstance for a
    // call other than open without an object. The selector's thread.
    static OSStatus Dispatch(ComponentParameters* params, void* storage) {
        if (params == nullptr)
            return paramErr;
        if (params->what == kComponentOpenSelect)
            return component_detail::Open(*params, &Make);
        auto* object = static_cast<ComponentBase*>(storage);
        if (object == nullptr)
            return badComponentInstance;
        if (params->what == kComponentCloseSelect)
            return component_detail::Close(*params, object);
        return component_detail::Call(*params, object);
    }

  private:
    static ComponentBase* Make(AudioComponentInstance instance) { return new Class(instance); }
};
