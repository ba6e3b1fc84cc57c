#ifndef KELVO_TONE_LOOSE_POWER_WIDE_H
#define KELVO_TONE_LOOSE_POWER_WIDE_H

// The loose v^0.45 of loose_power_lanes.h eight values at a time, in
// 512-bit vectors: the same operations in the same order on each lane, so
// every lane gives the double the four-lane evaluation gives, within the
// same bound. AVX-512 code: call it only where the processor has it.

#include "tone/loose_power_lanes.h"

#if defined(KELVO_LOOSE_POWER_LANES)
#define KELVO_LOOSE_POWER_WIDE 1

#define KELVO_WIDE_TARGET __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx2,fma")))
#define KELVO_WIDE_INLINE KELVO_WIDE_TARGET __attribute__((always_inline)) inline

// v^0.45 of each lane of `count` vectors, and in `valid` a bit set for the
// lanes of 2^-64 <= v <= 2^64; the results of the other lanes mean nothing.
template <int count>
KELVO_WIDE_INLINE void Loose_Power_Wide(const __m512d (&v)[count], __m512d (&result)[count], __mmask8 (&valid)[count])
{
    using namespace loose_power;
    const __m512d one = _mm512_set1_pd(1.0);
    __m512d k[count];
    __m512d s[count];
#pragma GCC unroll 4
    for (int j = 0; j < count; ++j) {
        const __m512i bits = _mm512_castpd_si512(v[j]);
        valid[j] = _mm512_cmpgt_epi64_mask(bits, _mm512_set1_epi64(Lowest_Bits - 1)) &
            _mm512_cmpgt_epi64_mask(_mm512_set1_epi64(Highest_Bits + 1), bits);
        const __m512i q = _mm512_srli_epi64(_mm512_add_epi64(bits, _mm512_set1_epi64(0x00095f619980c433ll)), 52);
        k[j] = _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(q, _mm512_set1_epi64(0x4330000000000000ll))),
                             _mm512_set1_pd(0x1p52 + 1023));
        const __m512d z = _mm512_castsi512_pd(
            _mm512_sub_epi64(bits, _mm512_slli_epi64(_mm512_sub_epi64(q, _mm512_set1_epi64(1023)), 52)));
        s[j] = _mm512_div_pd(_mm512_sub_pd(z, one), _mm512_add_pd(z, one));
    }
    __m512d f[count];
    __m512d scale[count];
#pragma GCC unroll 4
    for (int j = 0; j < count; ++j) {
        const __m512d w = _mm512_mul_pd(s[j], s[j]);
        const __m512d w2 = _mm512_mul_pd(w, w);
        const __m512d low = _mm512_fmadd_pd(w, _mm512_set1_pd(c3), _mm512_set1_pd(c1));
        const __m512d middle = _mm512_fmadd_pd(w, _mm512_set1_pd(c7), _mm512_set1_pd(c5));
        const __m512d high = _mm512_fmadd_pd(w, _mm512_set1_pd(c11), _mm512_set1_pd(c9));
        const __m512d p = _mm512_fmadd_pd(w2, _mm512_fmadd_pd(w2, high, middle), low);
        const __m512d log2z = _mm512_mul_pd(s[j], p);
        const __m512d t = _mm512_mul_pd(_mm512_add_pd(k[j], log2z), _mm512_set1_pd(0.45));
        const __m512d shift = _mm512_set1_pd(0x1.8p52);
        const __m512d shifted = _mm512_add_pd(t, shift);
        f[j] = _mm512_sub_pd(t, _mm512_sub_pd(shifted, shift));
        scale[j] = _mm512_castsi512_pd(
            _mm512_slli_epi64(_mm512_add_epi64(_mm512_castpd_si512(shifted), _mm512_set1_epi64(1023)), 52));
    }
#pragma GCC unroll 4
    for (int j = 0; j < count; ++j) {
        const __m512d x = f[j];
        const __m512d x2 = _mm512_mul_pd(x, x);
        const __m512d x4 = _mm512_mul_pd(x2, x2);
        const __m512d x8 = _mm512_mul_pd(x4, x4);
        const __m512d p01 = _mm512_fmadd_pd(x, _mm512_set1_pd(d1), one);
        const __m512d p23 = _mm512_fmadd_pd(x, _mm512_set1_pd(d3), _mm512_set1_pd(d2));
        const __m512d p45 = _mm512_fmadd_pd(x, _mm512_set1_pd(d5), _mm512_set1_pd(d4));
        const __m512d p67 = _mm512_fmadd_pd(x, _mm512_set1_pd(d7), _mm512_set1_pd(d6));
        const __m512d p89 = _mm512_fmadd_pd(x, _mm512_set1_pd(d9), _mm512_set1_pd(d8));
        const __m512d p03 = _mm512_fmadd_pd(x2, p23, p01);
        const __m512d p47 = _mm512_fmadd_pd(x2, p67, p45);
        const __m512d p07 = _mm512_fmadd_pd(x4, p47, p03);
        result[j] = _mm512_mul_pd(_mm512_fmadd_pd(x8, p89, p07), scale[j]);
    }
}

#endif

#endif
