#include "core/memory.h"

#include "core/fail.h"

#include <string>

bool Product_Within(uint64_t a, uint64_t b, uint64_t limit) { return a == 0 || b <= limit / a; }

void Fail_Out_Of_Memory(int64_t width, int64_t height)
{
    Fail("Not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) + " image");
}
