#ifndef KELVO_INTERP_INTERP_RCD_FORMULAS_H
#define KELVO_INTERP_INTERP_RCD_FORMULAS_H

#include <algorithm>
#include <cmath>

// The per-site formulas of the ratio-corrected interpolator, in the
// order of their terms: every sum and product is formed left to right
// as written, so that the pixels are the same bit for bit wherever and
// however often a value is computed.
//
// Values are samples over the white level (8190): white is 1, and the
// constants are meant for that scale.
namespace interp_rcd {

constexpr double Raw_White = 8190.0;
// White 1 back to kelvo's scale, where it is 8190 / 8192: exactly 1 - 2^-12.
constexpr double Output_Scale = 4095.0 / 4096.0;
constexpr double Epsilon = 1e-5;           // guards the ratios and the gradient weights
constexpr double Epsilon_Squared = 1e-10;  // the floor of the directional statistics
constexpr double Alpha = 0.7;              // the share of the colour-difference term in the ratio-corrected green
constexpr double Tau = 10.0;               // how much disagreement the switch to the LMMSE green needs
// The floor of the LMMSE variances: a tenth of one 8-bit level squared.
constexpr double Noise_Floor = 0.1 / (255.0 * 255.0);
// The directional differences are smoothed by a 9-tap Gaussian-like
// kernel (weights 4 9 15 23 26 23 15 9 4, sum 128), and their statistics
// taken over 9 sites along the same line.
constexpr int Smoothing_Reach = 4;
constexpr double Smoothing_Weights[2 * Smoothing_Reach + 1] = {4.0, 9.0, 15.0, 23.0, 26.0, 23.0, 15.0, 9.0, 4.0};
constexpr double Smoothing_Sum = 128.0;
constexpr int Statistics_Reach = 4;
constexpr double Statistics_Count = 2 * Statistics_Reach + 1;

inline double Clip(double v) { return std::min(std::max(v, 0.0), 1.0); }

// The 7-tap high-pass filter 1 -3 -1 6 -1 -3 1 along a line, from c(-3u)
// to c(3u). Its response vanishes at the frequency of the colours'
// alternation along a line of the mosaic, so it sees luminance alone.
inline double High_Pass(double m3, double m2, double m1, double c0, double p1, double p2, double p3)
{
    return (((((m3 - 3.0 * m2) - m1) + 6.0 * c0) - p1) - 3.0 * p2) + p3;
}

// S = max(h(s - u)^2 + h(s)^2 + h(s + u)^2, eps2).
inline double Energy(double before, double at, double after)
{
    return std::max((before * before + at * at) + after * after, Epsilon_Squared);
}

// D = S_a / (S_a + S_b).
inline double Share(double a, double b) { return a / (a + b); }

// The mean of the statistic at the four diagonal neighbours (NW, NE, SW,
// SE) where it is farther from 1/2 than the site's own; a tie keeps the
// site's own.
inline double Refined(double own, double nw, double ne, double sw, double se)
{
    const double mean = 0.25 * (((nw + ne) + sw) + se);
    return std::fabs(mean - 0.5) > std::fabs(own - 0.5) ? mean : own;
}

// L = [4 c + 2 (N + S + W + E) + (NW + NE + SW + SE)] / 16.
inline double Low_Pass(double c, double n, double s, double w, double e, double nw, double ne, double sw, double se)
{
    return ((4.0 * c + 2.0 * (((n + s) + w) + e)) + (((nw + ne) + sw) + se)) / 16.0;
}

// The inverse-gradient mix of two one-sided estimates: each takes the
// weight of the other side's gradient.
inline double Blend(double estimateA, double gradientA, double estimateB, double gradientB)
{
    return (gradientB * estimateA + gradientA * estimateB) / (gradientA + gradientB);
}

// The green at a red or blue site from its neighbour along u, with
// c1 = c(u), cm1 = c(-u), c0 = c(0), c2 = c(2u), ..., l0 = L(0), l2 = L(2u):
//   gradient = eps + |c(u) - c(-u)| + |c(0) - c(2u)| + |c(u) - c(3u)| + |c(2u) - c(4u)|
//   estimate = (1 - a) c(u) (1 + (L(0) - L(2u)) / (eps + L(0) + L(2u))) + a (c(u) + (c(0) - c(2u)) / 2)
inline void Directional_Green(double c1, double cm1, double c0, double c2, double c3, double c4, double l0, double l2,
                              double& gradient, double& estimate)
{
    gradient = (((Epsilon + std::fabs(c1 - cm1)) + std::fabs(c0 - c2)) + std::fabs(c1 - c3)) + std::fabs(c2 - c4);
    const double ratio = ((1.0 - Alpha) * c1) * (1.0 + (l0 - l2) / ((Epsilon + l0) + l2));
    const double laplacian = Alpha * (c1 + 0.5 * (c0 - c2));
    estimate = ratio + laplacian;
}

// The colour difference X - G from the diagonal neighbour along u at a
// red or blue site, with x1 = X(u), xm1 = X(-u), x3 = X(3u) measured,
// g0 = G(0), g2 = G(2u), g1 = G(u):
//   gradient = eps + |X(u) - X(-u)| + |X(u) - X(3u)| + |G(0) - G(2u)|
inline void Colour_Difference_Across(double x1, double xm1, double x3, double g0, double g2, double g1,
                                     double& gradient, double& estimate)
{
    gradient = ((Epsilon + std::fabs(x1 - xm1)) + std::fabs(x1 - x3)) + std::fabs(g0 - g2);
    estimate = x1 - g1;
}

// The same from the axial neighbour along u at a green site:
//   gradient = eps + |G(0) - G(2u)| + |X(u) - X(-u)| + |X(u) - X(3u)|
inline void Colour_Difference_Along(double g0, double g2, double x1, double xm1, double x3, double g1, double& gradient,
                                    double& estimate)
{
    gradient = ((Epsilon + std::fabs(g0 - g2)) + std::fabs(x1 - xm1)) + std::fabs(x1 - x3);
    estimate = x1 - g1;
}

// The colour difference G - C along a line through site c0, from the
// samples m1, p1 one site before and after it and m2, p2 two sites
// away: the line's half-band estimate of the other colour,
//   t = (-c(-2u) + 2 c(-u) + 2 c(0) + 2 c(u) - c(2u)) / 4,
// taken from the sample as c(0) - t at a green site and its negation
// elsewhere (the negation is left to the caller).
inline double Line_Difference(double m2, double m1, double c0, double p1, double p2)
{
    const double other = ((((-m2 + 2.0 * m1) + 2.0 * c0) + 2.0 * p1) - p2) / 4.0;
    return c0 - other;
}

// The linear minimum mean-square error estimate of the colour difference
// at a site from its noisy value d there and the statistics of the
// smoothed values s over the 9 sites of the line: S1 = sum s, S2 = sum
// s^2, Rn = sum (s - d)^2, each summed from the line's first site on.
//   mu = S1 / 9, var_s = max(0, (S2 - S1^2 / 9) / 8), var_n = Rn / 9 + floor
//   x = mu + k (d - mu), k = var_s / (var_s + var_n); error = var_s - k var_s + floor
inline void Lmmse(double s1, double s2, double rn, double d, double& estimate, double& error)
{
    const double mean = s1 / Statistics_Count;
    const double signal = std::max(0.0, (s2 - s1 * s1 / Statistics_Count) / (Statistics_Count - 1.0));
    const double noise = rn / Statistics_Count + Noise_Floor;
    const double gain = signal / (signal + noise);
    estimate = mean + gain * (d - mean);
    error = (signal - gain * signal) + Noise_Floor;
}

// The Zhang-Wu green at a red or blue site c: the horizontal and vertical
// LMMSE differences weighted by each other's error.
inline double Lmmse_Green(double c, double xh, double eh, double xv, double ev)
{
    return Clip(c + (ev * xh + eh * xv) / (eh + ev));
}

// The green at a red or blue site: the ratio-corrected green gr where its
// two directional estimates v and h agree, the LMMSE green gz where they
// disagree beyond the LMMSE's own smaller error, in between otherwise:
//   r = (h - v)^2 / ((h - v)^2 + tau min(eh, ev)), G = (1 - r) gr + r gz
inline double Switched_Green(double gr, double gz, double v, double h, double eh, double ev)
{
    const double disagreement = (h - v) * (h - v);
    const double r = disagreement / (disagreement + Tau * std::min(eh, ev));
    return (1.0 - r) * gr + r * gz;
}

}  // namespace interp_rcd

#endif
