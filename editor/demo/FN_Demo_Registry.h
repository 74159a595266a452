// The classes of the demo layout (FN_Demo.nib.json) with their properties:
// FN_Demo_Strip_View takes "style", "text" and "value".
#pragma once

#include "platform/AppKit/NSNibClassRegistry.h"

NSNibClassRegistry FN_Demo_Registry();

// Name of the demo layout among the editor's resources.
inline constexpr const char* kFNDemoLayoutName = "FN_Demo";
