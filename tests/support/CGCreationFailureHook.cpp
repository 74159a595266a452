// The creation-failure hook of the CoreGraphics library, for tests only: a
// shared library, so the library's weak reference to
// CGCreationFailureHookShouldFail finds it in every test program that links it.
#include "platform/CoreGraphics/CGCreationFailureHook.h"

namespace {

struct PendingFailure {
    bool armed = false;
    unsigned skip = 0;
};

thread_local PendingFailure pending_failures[3];

PendingFailure& pending(CGCreationKind kind) {
    return pending_failures[static_cast<int>(kind)];
}

} // namespace

void CGCreationFailureHookFailNext(CGCreationKind kind, unsigned skip) {
    pending(kind) = PendingFailure{true, skip};
}

void CGCreationFailureHookClear() {
    for (auto& p : pending_failures)
        p = PendingFailure{};
}

bool CGCreationFailureHookShouldFail(CGCreationKind kind) {
    PendingFailure& p = pending(kind);
    if (!p.armed)
        return false;
    if (p.skip > 0) {
        --p.skip;
        return false;
    }
    p.armed = false;
    return true;
}
