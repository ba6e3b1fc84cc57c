/*
 * Requires all four AVX-512 groups together, keeps the answer in a static, and answers false on
 * other architectures.
 */
#include "core/cpu_features.h"

bool Cpu_Has_Avx512()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
    return has;
#else
    return false;
#endif
}
