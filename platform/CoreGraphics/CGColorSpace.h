// Colour spaces. Only device RGB exists; it is what every drawing of the
// editor uses. Reference counted: Create returns an owned reference.
#pragma once

#include <cstddef>

struct CGColorSpace;
using CGColorSpaceRef = CGColorSpace*;

// A new reference to the device RGB space (three components plus alpha).
// Returns null only when the creation-failure hook says so. Main thread.
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
void CGColorSpaceRelease(CGColorSpaceRef space); // null is ignored
// Number of colour components, without alpha (3 for device RGB; 0 for null).
std::size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space);
