#include "platform/AppKit/AUCocoaUIBase.h"

// Out of line, so that the protocol's type information lives in this library
// only and a host's dynamic_cast recognises factories made in any bundle.
AUCocoaUIBase::~AUCocoaUIBase() = default;
