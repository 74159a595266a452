/*
 * Forwards component calls for the test effect to the kit's dispatcher template.
 */
#include "tests/platform/AudioUnitKit/TestGainEffect.h"

namespace kit_test {

OSStatus TestGainEntry(ComponentParameters* params, void* storage) {
    return ComponentEntryPoint<TestGainEffect>::Dispatch(params, storage);
}

} // namespace kit_test
