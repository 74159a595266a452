#include "engine/PelorinEntry.h"

#include "engine/Pelorin.h"
#include "engine/PelorinBundle.h"

#include "platform/AudioUnitKit/ComponentEntryPoint.h"

AUDIO_COMPONENT_EXPORT OSStatus PelorinEntry(ComponentParameters* params, void* storage) {
    return ComponentEntryPoint<Pelorin>::Dispatch(params, storage);
}

namespace {

// Registers the engine's bundle folder when the library holding the entry
// is loaded, so the editor can be found before any instance exists.
struct BundleRegistration {
    BundleRegistration() { pelorin::register_default_bundle_folder(); }
};
const BundleRegistration bundle_registration;

} // namespace
