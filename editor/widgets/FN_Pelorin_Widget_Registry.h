// Registers every widget class of the editor with a layout registry, by its
// class name, with the outlets and properties a layout file may give it.
// Main thread.
#pragma once

#include "platform/AppKit/NSNibClassRegistry.h"

void FN_Pelorin_Register_Widgets(NSNibClassRegistry& registry);
