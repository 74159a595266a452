// The engine's component entry: hosts open Pelorin with
// AudioComponentInstanceNew(PelorinEntry, &pelorin::kComponentDescription, &unit).
#pragma once

#include "platform/AudioUnitKit/AudioUnitTypes.h"

// Serves every component call of a Pelorin instance through the kit's
// standard dispatch: open (selector -1) constructs the engine under the
// kit's process-wide mutex; close destroys it; everything else goes to the
// engine's kit operations. The thread is the call's (see AudioUnitHost.h).
AUDIO_COMPONENT_EXPORT OSStatus PelorinEntry(ComponentParameters* params, void* storage);
