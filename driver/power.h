#ifndef KELVO_DRIVER_POWER_H
#define KELVO_DRIVER_POWER_H

#include <cstddef>
#include <cstdint>

// v^0.45 exactly as the C library's pow(v, 0.45) gives it, bit for bit,
// mostly without calling pow: a faster evaluation with a proven error
// bound returns its rounded result where that is provably the double pow
// returns, and pow is called for the rest (see power.cpp).

// pow(v, 0.45), the same double for every v.
double Power_045(double value);

// The same over n values: out[i] = pow(in[i], 0.45); in and out may be
// the same array.
void Power_045_Values(const double* in, double* out, std::size_t n);

// Whether the fast evaluation is in use: the C library is glibc 2.28 or
// later (whose pow has a stated worst-case error of 0.54 ULP) and the
// processor has fused multiply-add. Otherwise pow alone is called.
bool Fast_Power_In_Use();

namespace power_detail {

// The fast evaluation alone: true with its result when that result is
// provably the double nearest the exact value of v^0.45, false (result
// untouched) near a midpoint between two doubles, near a power of two and
// outside the analysed range (v not a positive normal double). Needs
// fused multiply-add (Fast_Power_In_Use()).
bool Fast_Power_045(double value, double& result);

// The same with the kernel that runs four values at a time, where the
// processor has AVX2; the scalar one elsewhere.
void Fast_Power_045_Values(const double* in, double* out, uint8_t* decided, std::size_t n);

// Whether the C library's version string ("2.36") names 2.28 or later.
bool Version_At_Least_2_28(const char* version);

// Sets the fast evaluation on or off (tests and benchmarks compare both);
// on is only honoured where Fast_Power_In_Use() would allow it.
void Use_Fast_Power(bool fast);

}  // namespace power_detail

#endif
