/*
 * Chooses the build of the row passes at run time: a wider one needs both its switch and processor
 * support.
 */
#include "interp/interp_difference.h"

#include "core/cpu_features.h"

namespace interp_difference {

namespace {

bool avx2Wanted = true;
bool avx512Wanted = true;

}  // namespace

void Use_Avx2_Passes(bool avx2) { avx2Wanted = avx2; }

bool Avx2_Passes_In_Use()
{
#if defined(__GNUC__) && defined(__x86_64__)
    // Queried once; the switch stays outside the static so later changes still count.
    static const bool possible = __builtin_cpu_supports("avx2");
    return avx2Wanted && possible;
#else
    return false;
#endif
}

void Use_Avx512_Passes(bool avx512) { avx512Wanted = avx512; }

bool Avx512_Passes_In_Use()
{
#if defined(KELVO_INTERP_OCTS)
    // Switching AVX2 off also rules out AVX-512, leaving the two-lane passes.
    return avx512Wanted && Avx2_Passes_In_Use() && Cpu_Has_Avx512();
#else
    return false;
#endif
}

}  // namespace interp_difference
