#include "platform/AppKit/NSGraphicsContext.h"

namespace {
thread_local NSGraphicsContext* current_context = nullptr;
}

NSGraphicsContext::NSGraphicsContext(CGContextRef port) : port_(CGContextRetain(port)) {}
NSGraphicsContext::~NSGraphicsContext() {
    if (current_context == this)
        current_context = nullptr;
    CGContextRelease(port_);
}

NSGraphicsContext* NSGraphicsContext::currentContext() {
    return current_context;
}
void NSGraphicsContext::setCurrentContext(NSGraphicsContext* context) {
    current_context = context;
}

void NSGraphicsContext::saveGraphicsState() {
    if (current_context)
        CGContextSaveGState(current_context->port_);
}
void NSGraphicsContext::restoreGraphicsState() {
    if (current_context)
        CGContextRestoreGState(current_context->port_);
}
