/*
 * Builds the kernel list from build macros and run-time processor checks; the order of the pushes
 * alone ranks the kernels.
 */
#include "output/dither_dispatch.h"

#include "core/cpu_features.h"

std::vector<namedDitherKernel> Usable_Dither_Kernels()
{
    std::vector<namedDitherKernel> kernels;
#if defined(KELVO_DITHER_AVX512)
    if (Cpu_Has_Avx512())
        kernels.push_back({"avx512", Dither_Rows_Avx512});
#endif
#if defined(KELVO_DITHER_AVX2)
    if (__builtin_cpu_supports("avx2"))
        kernels.push_back({"avx2", Dither_Rows_Avx2});
#endif
#if defined(KELVO_DITHER_SSE2)
    kernels.push_back({"sse2", Dither_Rows_Sse2});
#endif
    // Added unconditionally, so front() in Fastest_Dither_Kernel always has an element.
    kernels.push_back({"scalar", Dither_Rows_Scalar});
    return kernels;
}

ditherKernel Fastest_Dither_Kernel()
{
    // Initialised once, even under concurrent first calls; later calls skip the detection.
    static const ditherKernel fastest = Usable_Dither_Kernels().front().rows;
    return fastest;
}
