// Registers every class the editor's layouts name: the widgets, the main
// view, the factory (the owner of the main view's layout) and the
// preferences window's classes. Main thread.
#pragma once

#include "platform/AppKit/NSNibClassRegistry.h"

void FN_Pelorin_Register_Editor_Classes(NSNibClassRegistry& registry);
