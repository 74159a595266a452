// Test hook: makes a coming creation fail the way Quartz reports a failure,
// with a null result, so that callers' error paths can be exercised. The
// hook is per thread, so tests running side by side never see each other's.
//
// Only the test build defines these functions (the library
// pelorin_test_cg_creation_failure_hook, tests/support). The CoreGraphics
// library refers to CGCreationFailureHookShouldFail weakly: in a program
// without the test library the reference is null and every creation goes
// ahead.
#pragma once

enum class CGCreationKind { function, shading, colorSpace };

// After `skip` further successful creations of that kind on this thread, the
// next one returns null. A new call replaces the pending one of that kind.
void CGCreationFailureHookFailNext(CGCreationKind kind, unsigned skip = 0);
// Cancels every pending failure of this thread.
void CGCreationFailureHookClear();
// Consumed by the creation functions: true when this creation must fail.
[[gnu::weak]] bool CGCreationFailureHookShouldFail(CGCreationKind kind);
