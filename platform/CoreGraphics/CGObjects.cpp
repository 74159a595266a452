// Colour spaces, colours, functions, shadings, paths and window levels.
#include "platform/CoreGraphics/CGObjects.h"
#include "platform/CoreGraphics/CGCreationFailureHook.h"
#include "platform/CoreGraphics/CoreGraphics.h"

#include <algorithm>

namespace {

// True when the test build's creation-failure hook asks this creation to
// fail; without the test library the weak reference is null.
bool creation_fails(CGCreationKind kind) {
    // The null test must come first, as calling an unresolved weak function would crash. The call
    // uses up a pending failure, so each creation asks once, after its arguments have passed.
    return CGCreationFailureHookShouldFail != nullptr && CGCreationFailureHookShouldFail(kind);
}

} // namespace

// ---- colour spaces and colours

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() {
    if (creation_fails(CGCreationKind::colorSpace))
        return nullptr;
    return new CGColorSpace;
}

CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
    if (space)
        space->retain();
    return space;
}

void CGColorSpaceRelease(CGColorSpaceRef space) {
    // release() reports whether the last reference went, and only then is the object deleted.
    if (space && space->release())
        delete space;
}

std::size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space) {
    return space ? CGColorSpace::components : 0;
}

CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat* components) {
    if (!space || !components)
        return nullptr;
    auto* color = new CGColor;
    // Reads exactly four values, R, G, B and A, whatever the space, so the caller's array must
    // hold that many. It is copied and may go away afterwards.
    std::copy(components, components + 4, color->rgba);
    // The colour holds its own reference, which CGColorRelease gives back, so the caller may
    // release the space at once.
    color->space = CGColorSpaceRetain(space);
    return color;
}

CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    // Assigns no colour space, and the components are stored as given, without limiting them to
    // 0..1.
    auto* color = new CGColor;
    color->rgba[0] = red;
    color->rgba[1] = green;
    color->rgba[2] = blue;
    color->rgba[3] = alpha;
    return color;
}

CGColorRef CGColorRetain(CGColorRef color) {
    // CGColorRef points to a const object, but the reference count must change, hence the cast.
    if (color)
        const_cast<CGColor*>(color)->retain();
    return color;
}

void CGColorRelease(CGColorRef color) {
    auto* c = const_cast<CGColor*>(color);
    if (c && c->release()) {
        // The space has to be let go before the delete, because the pointer to it lives in the
        // colour.
        CGColorSpaceRelease(c->space);
        delete c;
    }
}

const CGFloat* CGColorGetComponents(CGColorRef color) {
    // Points into the colour itself, so it is valid only while a reference to the colour is held.
    return color ? color->rgba : nullptr;
}
std::size_t CGColorGetNumberOfComponents(CGColorRef color) {
    return color ? 4 : 0;
}
CGFloat CGColorGetAlpha(CGColorRef color) {
    return color ? color->rgba[3] : 0;
}

// ---- functions

CGFunctionRef CGFunctionCreate(void* info, std::size_t domainDimension, const CGFloat* domain,
                               std::size_t rangeDimension, const CGFloat* range,
                               const CGFunctionCallbacks* callbacks) {
    // Rejected arguments return before the hook is asked, so they leave a pending failure in
    // place. On either failure info stays with the caller.
    if (!callbacks || callbacks->version != 0 || !callbacks->evaluate || domainDimension == 0 ||
        rangeDimension == 0)
        return nullptr;
    if (creation_fails(CGCreationKind::function))
        return nullptr;
    auto* f = new CGFunction;
    f->info = info;
    // The callbacks are copied, so the caller's struct may be a temporary.
    f->callbacks = *callbacks;
    f->inputs = domainDimension;
    f->outputs = rangeDimension;
    // Two values per input are copied; a null domain gives every input 0..1.
    if (domain)
        f->domain.assign(domain, domain + 2 * domainDimension);
    else
        for (std::size_t i = 0; i < domainDimension; ++i)
            f->domain.insert(f->domain.end(), {0.0, 1.0});
    // A null range leaves the vector empty, which CGFunctionEvaluate takes as no clipping.
    if (range)
        f->range.assign(range, range + 2 * rangeDimension);
    return f;
}

CGFunctionRef CGFunctionRetain(CGFunctionRef function) {
    if (function)
        function->retain();
    return function;
}

void CGFunctionRelease(CGFunctionRef function) {
    if (function && function->release()) {
        // Runs before the delete, since both the callback and info are stored in the function
        // object.
        if (function->callbacks.releaseInfo)
            function->callbacks.releaseInfo(function->info);
        delete function;
    }
}

void CGFunctionEvaluate(CGFunctionRef f, CGFloat input, CGFloat* out) {
    if (!f || !out)
        return;
    // Multi-input functions get the same value on every input (on the
    // stack for the usual few inputs: shadings evaluate many times a draw).
    CGFloat few[8];
    // Allocates nothing until resized, so functions of up to 8 inputs stay off the heap.
    std::vector<CGFloat> many;
    CGFloat* in = few;
    if (f->inputs > 8) {
        many.resize(f->inputs);
        in = many.data();
    }
    for (std::size_t i = 0; i < f->inputs; ++i) {
        // Orders the pair, because std::clamp requires lo <= hi; a domain of 1, 0 is read as 0..1.
        const CGFloat lo = std::min(f->domain[2 * i], f->domain[2 * i + 1]);
        const CGFloat hi = std::max(f->domain[2 * i], f->domain[2 * i + 1]);
        // NaN would pass through std::clamp unchanged, so it becomes the lower bound. With domain
        // 0..1 an input of 1.4 becomes 1.
        in[i] = std::isnan(input) ? lo : std::clamp(input, lo, hi);
    }
    // Outputs the callback does not write are then 0 rather than whatever the caller's buffer
    // held.
    for (std::size_t k = 0; k < f->outputs; ++k)
        out[k] = 0;
    f->callbacks.evaluate(f->info, in, out);
    if (!f->range.empty())
        for (std::size_t k = 0; k < f->outputs; ++k) {
            const CGFloat lo = f->range[2 * k], hi = f->range[2 * k + 1];
            // A NaN output takes the first value of its pair; other outputs are clamped with the
            // pair put in order.
            out[k] =
                std::isnan(out[k]) ? lo : std::clamp(out[k], std::min(lo, hi), std::max(lo, hi));
        }
}

std::size_t CGFunctionGetRangeDimension(CGFunctionRef function) {
    return function ? function->outputs : 0;
}

// ---- shadings

namespace {

// Common part of both shading kinds: checks the arguments, then takes references to space and
// function, so the caller may release its own. The geometry is left to the caller, which must
// allow for null.
CGShadingRef make_shading(CGColorSpaceRef space, CGFunctionRef function) {
    if (!space || !function)
        return nullptr;
    if (creation_fails(CGCreationKind::shading))
        return nullptr;
    auto* s = new CGShading;
    s->space = CGColorSpaceRetain(space);
    s->function = CGFunctionRetain(function);
    return s;
}

} // namespace

CGShadingRef CGShadingCreateAxial(CGColorSpaceRef space, CGPoint start, CGPoint end,
                                  CGFunctionRef function, bool extendStart, bool extendEnd) {
    CGShading* s = make_shading(space, function);
    if (s) {
        s->start = start;
        s->end = end;
        s->extend_start = extendStart;
        s->extend_end = extendEnd;
    }
    return s;
}

CGShadingRef CGShadingCreateRadial(CGColorSpaceRef space, CGPoint start, CGFloat startRadius,
                                   CGPoint end, CGFloat endRadius, CGFunctionRef function,
                                   bool extendStart, bool extendEnd) {
    CGShading* s = make_shading(space, function);
    if (s) {
        // Marks the geometry as circles; CGShadingCreateAxial leaves this flag and the radii at
        // their defaults.
        s->radial = true;
        s->start = start;
        s->end = end;
        s->start_radius = startRadius;
        s->end_radius = endRadius;
        s->extend_start = extendStart;
        s->extend_end = extendEnd;
    }
    return s;
}

CGShadingRef CGShadingRetain(CGShadingRef shading) {
    if (shading)
        shading->retain();
    return shading;
}

void CGShadingRelease(CGShadingRef shading) {
    if (shading && shading->release()) {
        // If this was the function's last reference, its releaseInfo callback runs here, so
        // releasing a shading can free the caller's info.
        CGFunctionRelease(shading->function);
        CGColorSpaceRelease(shading->space);
        delete shading;
    }
}

// ---- window levels

CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key) {
    // Levels compare as plain integers, a higher one lying in front. The cases are not in numeric
    // order: the modal panel's 8 falls between floating windows at 3 and the dock at 20.
    switch (key) {
    case kCGBaseWindowLevelKey:
    case kCGMinimumWindowLevelKey:
        // Written as a subtraction because 2147483648 does not fit an int, so the lowest int
        // cannot be spelled as a negated literal.
        return -2147483647 - 1;
    case kCGDesktopWindowLevelKey:
        return -2147483647 - 1 + 20;
    case kCGDesktopIconWindowLevelKey:
        // One above the desktop level, so icons stay in front of the desktop: -2147483627 against
        // -2147483628.
        return -2147483647 - 1 + 20 + 1;
    case kCGBackstopMenuLevelKey:
        return -20;
    case kCGNormalWindowLevelKey:
        return 0;
    case kCGFloatingWindowLevelKey:
    case kCGTornOffMenuWindowLevelKey:
    case kCGUtilityWindowLevelKey:
        return 3;
    case kCGDockWindowLevelKey:
        return 20;
    case kCGMainMenuWindowLevelKey:
        return 24;
    case kCGStatusWindowLevelKey:
        return 25;
    case kCGModalPanelWindowLevelKey:
        return 8;
    case kCGPopUpMenuWindowLevelKey:
        return 101;
    case kCGDraggingWindowLevelKey:
        return 500;
    case kCGScreenSaverWindowLevelKey:
        return 1000;
    case kCGMaximumWindowLevelKey:
    case kCGCursorWindowLevelKey:
        // One below the largest int, 2147483646.
        return 2147483647 - 1;
    case kCGOverlayWindowLevelKey:
        return 102;
    case kCGHelpWindowLevelKey:
        return 200;
    case kCGAssistiveTechHighWindowLevelKey:
        return 1500;
    }
    // Reached for a key with no case above, which gets the same level as a normal window.
    return 0;
}
