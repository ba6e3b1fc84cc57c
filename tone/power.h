#ifndef KELVO_TONE_POWER_H
#define KELVO_TONE_POWER_H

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

// A looser v^0.45 for outputs that need the power only within a bound:
// where valid[i] is 1, |out[i] - v^0.45| <= Loose_Power_Error * v^0.45
// (v between 2^-64 and 2^64; the evaluation, in loose_power_lanes.h, is
// within 2^-35.5); 0 elsewhere, and everywhere when Fast_Power_In_Use()
// is false. So pow(v, 0.45), within 0.55 ULP of v^0.45, lies within
// Loose_Power_Bracket of out[i] (relative).
constexpr double Loose_Power_Error = 0x1p-33;
constexpr double Loose_Power_Bracket = 0x1p-32;
void Loose_Power_045_Values(const double* in, double* out, uint8_t* valid, std::size_t n);

namespace power_detail {

// Tests move every loose result by this much (relative: up for the even
// values of a call, down for the odd ones; a negative amount the other
// way round) to show that the callers' brackets hold to the edge of the
// bound.
extern double loosePerturbation;
void Perturb_Loose_Power(double relative);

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
