// A scope of a unit (global, input or output) and its elements.
#pragma once

#include "platform/AudioUnitKit/AUElement.h"

#include <memory>
#include <vector>

class AUScope {
  public:
    explicit AUScope(AudioUnitScope scope) : mScope(scope) {}

    AUScope(const AUScope&) = delete;
    AUScope& operator=(const AUScope&) = delete;

    AudioUnitScope GetScope() const { return mScope; }

    // Appends an element (the scope owns it). Host thread.
    void AddElement(std::unique_ptr<AUElement> element);

    UInt32 GetNumberOfElements() const { return static_cast<UInt32>(mElements.size()); }

    // The element, or null when the scope has no element of that number. Any thread.
    AUElement* GetElement(AudioUnitElement element) const;

  private:
    AudioUnitScope mScope;
    std::vector<std::unique_ptr<AUElement>> mElements;
};
