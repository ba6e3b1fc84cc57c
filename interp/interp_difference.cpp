#include "interp/interp_difference.h"

namespace interp_difference {

namespace {

bool avx2Wanted = true;

}  // namespace

void Use_Avx2_Passes(bool avx2) { avx2Wanted = avx2; }

bool Avx2_Passes_In_Use()
{
#if defined(__GNUC__) && defined(__x86_64__)
    static const bool possible = __builtin_cpu_supports("avx2");
    return avx2Wanted && possible;
#else
    return false;
#endif
}

}  // namespace interp_difference
