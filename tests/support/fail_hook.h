#ifndef KELVO_TESTS_SUPPORT_FAIL_HOOK_H
#define KELVO_TESTS_SUPPORT_FAIL_HOOK_H

#include "core/fail.h"

// While a failHook lives, a fatal condition throws failedRun (after its
// line is written) instead of ending the test program.
struct failedRun {
    int status;
};

inline void Throw_Failure(int status) { throw failedRun{status}; }

class failHook {
public:
    failHook() { Set_Fail_Hook(Throw_Failure); }
    ~failHook() { Set_Fail_Hook(nullptr); }
    failHook(const failHook&) = delete;
    failHook& operator=(const failHook&) = delete;
};

#endif
