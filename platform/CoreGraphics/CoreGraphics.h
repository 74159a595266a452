// Umbrella header of the drawing stand-in.
#pragma once

#include "platform/CoreGraphics/CGBitmapContext.h"
#include "platform/CoreGraphics/CGColor.h"
#include "platform/CoreGraphics/CGColorSpace.h"
#include "platform/CoreGraphics/CGContext.h"
#include "platform/CoreGraphics/CGFunction.h"
#include "platform/CoreGraphics/CGGeometry.h"
#include "platform/CoreGraphics/CGPath.h"
#include "platform/CoreGraphics/CGShading.h"
#include "platform/CoreGraphics/CGWindowLevel.h"
