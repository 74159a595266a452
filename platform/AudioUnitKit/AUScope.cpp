/*
 * Stores elements in order of addition, so an element's number is its index.
 */
#include "platform/AudioUnitKit/AUScope.h"

void AUScope::AddElement(std::unique_ptr<AUElement> element) {
    mElements.push_back(std::move(element));
}

AUElement* AUScope::GetElement(AudioUnitElement element) const {
    return element < mElements.size() ? mElements[element].get() : nullptr;
}
