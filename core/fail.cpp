/*
 * Prints the failure line and leaves through Exit_Failure, so both kinds of failure pass the same
 * hook.
 */
#include "core/fail.h"

#include <cstdlib>
#include <iostream>

namespace {
Fail_Hook failHook = nullptr;
}

void Set_Fail_Hook(Fail_Hook hook) { failHook = hook; }

void Fail(const std::string& line)
{
    std::cerr << line << std::endl;
    Exit_Failure();
}

void Exit_Failure()
{
    if (failHook != nullptr)
        failHook(2);
    std::exit(2);
}
