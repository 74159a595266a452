// Base of every component object: holds the instance handle it serves and
// turns the component calls of a host into virtual operations.
#pragma once

#include "platform/AudioUnitKit/AudioUnitTypes.h"

class ComponentBase {
  public:
    // Host thread (inside the open call).
    explicit ComponentBase(AudioComponentInstance instance);
    virtual ~ComponentBase();

    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    // Runs once after construction, before the object is stored in its
    // instance; derived kits create their elements here. Host thread.
    virtual void PostConstructor();

    // Runs once before the object is destroyed on close. Host thread.
    virtual void PreDestructor();

    // The component's version number (the version selector). Any thread.
    virtual UInt32 Version();

    // Serves one component call other than open and close. The default
    // answers can-do and version and refuses anything else with
    // badComponentSelector. The thread is the call's (see AudioUnitHost.h).
    virtual OSStatus ComponentEntryDispatch(const ComponentParameters& params);

    // True when this object serves `selector` (the can-do selector).
    virtual bool CanDo(SInt16 selector) const;

    // The handle hosts hold and parameter events name. Any thread.
    AudioComponentInstance GetComponentInstance() const { return mComponentInstance; }

  private:
    AudioComponentInstance mComponentInstance;
};
