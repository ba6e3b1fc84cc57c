#ifndef KELVO_CORE_FAIL_H
#define KELVO_CORE_FAIL_H

#include <string>

// The one way kelvo fails: write the line to standard error (with a
// flush) and end the process with status 2.
[[noreturn]] void Fail(const std::string& line);

// Ends the process with status 2 without a line of its own, for a
// failure that has already been reported where it was found.
[[noreturn]] void Exit_Failure();

// Test and fuzz harnesses may install a hook that Fail calls after the
// line is written and before the process would exit. A hook that throws
// takes the run back to the harness; one that returns lets Fail exit.
using Fail_Hook = void (*)(int status);
void Set_Fail_Hook(Fail_Hook hook);

#endif
