// The Audio Unit kit: types, the host-facing API, the component and effect
// base classes and presets. Link pelorin_platform_AudioUnitKit.
#pragma once

#include "platform/AudioUnitKit/AUBase.h"
#include "platform/AudioUnitKit/AUClassInfo.h"
#include "platform/AudioUnitKit/AUEffectBase.h"
#include "platform/AudioUnitKit/AUElement.h"
#include "platform/AudioUnitKit/AUIOElement.h"
#include "platform/AudioUnitKit/AUScope.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/AudioUnitKit/AudioUnitTypes.h"
#include "platform/AudioUnitKit/ComponentBase.h"
#include "platform/AudioUnitKit/ComponentEntryPoint.h"
