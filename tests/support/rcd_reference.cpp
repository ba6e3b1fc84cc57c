#include "tests/support/rcd_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

const double eps = 1e-5;
const double eps2 = 1e-10;
const double alpha = 0.7;
const double tau = 10.0;
const double noiseFloor = 0.1 / (255.0 * 255.0);
const double white = 8190.0;
const double nan = std::numeric_limits<double>::quiet_NaN();

// Site v of a line of n sites, mirrored about the end sites as often as
// needed: ... 2 1 | 0 1 2 ... n-2 n-1 | n-2 n-3 ...
int Reflect(int v, int n)
{
    if (n == 1)
        return 0;
    while (v < 0 || v >= n) {
        if (v < 0)
            v = -v;
        if (v >= n)
            v = 2 * (n - 1) - v;
    }
    return v;
}

double clip01(double v) { return std::min(std::max(v, 0.0), 1.0); }

// A plane over cells i, j from -pad to size - 1 + pad, all NaN at first.
struct plane {
    int pad, w, h;
    std::vector<double> v;
    plane(int pad, int width, int height)
        : pad(pad), w(width + 2 * pad), h(height + 2 * pad), v(static_cast<size_t>(w) * h, nan)
    {
    }
    double& at(int i, int j) { return v[static_cast<size_t>(i + pad) * w + (j + pad)]; }
};

}  // namespace

std::vector<double> Rcd_Reference(const nefImageData& raw, int x0, int y0, int width, int height)
{
    const int pad = 24;  // beyond the support radius of 15: the margin leaves NaN
    const int lo = -pad, hiI = height - 1 + pad, hiJ = width - 1 + pad;
    const auto isGreen = [](int i, int j) { return ((i + j) & 1) != 0; };
    const auto isRed = [](int i, int j) { return (i & 1) != 0 && (j & 1) != 0; };
    // Every stage over the cells whose stencil of reach r fits the padded
    // area: i, j from lo + r to hi - r.
    const auto each = [&](int reach, auto&& f) {
        for (int i = lo + reach; i <= hiI - reach; ++i)
            for (int j = lo + reach; j <= hiJ - reach; ++j)
                f(i, j);
    };

    plane c(pad, width, height);
    for (int i = lo; i <= hiI; ++i)
        for (int j = lo; j <= hiJ; ++j)
            c.at(i, j) =
                raw.data[static_cast<size_t>(Reflect(y0 + i, raw.height)) * raw.width + Reflect(x0 + j, raw.width)] /
                white;

    // h_u(s) = c(-3u) - 3c(-2u) - c(-u) + 6c(0) - c(u) - 3c(2u) + c(3u), for u = (di, dj).
    const auto h = [&](int i, int j, int di, int dj) {
        return c.at(i - 3 * di, j - 3 * dj) - 3 * c.at(i - 2 * di, j - 2 * dj) - c.at(i - di, j - dj) + 6 * c.at(i, j) -
            c.at(i + di, j + dj) - 3 * c.at(i + 2 * di, j + 2 * dj) + c.at(i + 3 * di, j + 3 * dj);
    };
    // Step 1: D = S_v / (S_v + S_h), S_u = max(h(s-u)^2 + h(s)^2 + h(s+u)^2, eps2).
    const auto S = [&](int i, int j, int di, int dj) {
        const double a = h(i - di, j - dj, di, dj), b = h(i, j, di, dj), d = h(i + di, j + dj, di, dj);
        return std::max(a * a + b * b + d * d, eps2);
    };
    plane D(pad, width, height), VH(pad, width, height);
    each(4, [&](int i, int j) {
        const double sv = S(i, j, 1, 0), sh = S(i, j, 0, 1);
        D.at(i, j) = sv / (sv + sh);
    });
    // VH = the diagonal neighbours' mean where it is more decided.
    const auto refine = [&](plane& from, plane& to, int i, int j) {
        const double mean =
            0.25 * (from.at(i - 1, j - 1) + from.at(i - 1, j + 1) + from.at(i + 1, j - 1) + from.at(i + 1, j + 1));
        to.at(i, j) = std::fabs(mean - 0.5) > std::fabs(from.at(i, j) - 0.5) ? mean : from.at(i, j);
    };
    each(5, [&](int i, int j) { refine(D, VH, i, j); });

    // Step 2: the low-pass at non-green sites.
    plane L(pad, width, height);
    each(1, [&](int i, int j) {
        if (isGreen(i, j))
            return;
        L.at(i, j) = (4 * c.at(i, j) + 2 * (c.at(i - 1, j) + c.at(i + 1, j) + c.at(i, j - 1) + c.at(i, j + 1)) +
                      (c.at(i - 1, j - 1) + c.at(i - 1, j + 1) + c.at(i + 1, j - 1) + c.at(i + 1, j + 1))) /
            16;
    });

    const auto blend = [](double ea, double ga, double eb, double gb) { return (gb * ea + ga * eb) / (ga + gb); };

    // The Zhang-Wu colour differences G - C along the rows (h) and down
    // the columns (v) at every site: the sample less the line's half-band
    // estimate t = (-c(-2u) + 2c(-u) + 2c(0) + 2c(u) - c(2u)) / 4 at green
    // sites, the negation at the others.
    plane dh(pad, width, height), dv(pad, width, height);
    each(2, [&](int i, int j) {
        const double sign = isGreen(i, j) ? 1.0 : -1.0;
        const double th =
            (-c.at(i, j - 2) + 2 * c.at(i, j - 1) + 2 * c.at(i, j) + 2 * c.at(i, j + 1) - c.at(i, j + 2)) / 4;
        const double tv =
            (-c.at(i - 2, j) + 2 * c.at(i - 1, j) + 2 * c.at(i, j) + 2 * c.at(i + 1, j) - c.at(i + 2, j)) / 4;
        dh.at(i, j) = sign * (c.at(i, j) - th);
        dv.at(i, j) = sign * (c.at(i, j) - tv);
    });
    // Each smoothed along its line by the kernel 4 9 15 23 26 23 15 9 4 (sum 128).
    const double weights[9] = {4, 9, 15, 23, 26, 23, 15, 9, 4};
    plane sh(pad, width, height), sv(pad, width, height);
    each(6, [&](int i, int j) {
        double a = 0, b = 0;
        for (int k = -4; k <= 4; ++k) {
            a += weights[k + 4] * dh.at(i, j + k);
            b += weights[k + 4] * dv.at(i + k, j);
        }
        sh.at(i, j) = a / 128;
        sv.at(i, j) = b / 128;
    });
    // The LMMSE estimate of the difference at (i, j) along u from the 9
    // sites k = -4 ... 4: mean mu and variance of the smoothed values, noise
    // the mean square of smoothed less plain, both with the floor.
    const auto lmmse = [&](plane& s, plane& d, int i, int j, int di, int dj, double& x, double& e) {
        double s1 = 0, s2 = 0, rn = 0;
        for (int k = -4; k <= 4; ++k) {
            const double a = s.at(i + k * di, j + k * dj), b = d.at(i + k * di, j + k * dj);
            s1 += a;
            s2 += a * a;
            rn += (a - b) * (a - b);
        }
        const double mu = s1 / 9;
        const double varS = std::max(0.0, (s2 - s1 * s1 / 9) / 8);
        const double varN = rn / 9 + noiseFloor;
        const double gain = varS / (varS + varN);
        x = mu + gain * (d.at(i, j) - mu);
        e = varS - gain * varS + noiseFloor;
    };

    // Step 3: green at non-green sites, the ratio-corrected estimate G_r
    // with the mixed green, the Zhang-Wu estimate G_z from the two LMMSE
    // differences, and the switch between them by the disagreement of the
    // ratio-corrected V and H against the smaller LMMSE error.
    plane G(pad, width, height);
    each(10, [&](int i, int j) {
        if (isGreen(i, j)) {
            G.at(i, j) = c.at(i, j);
            return;
        }
        double gam[4], est[4];
        const int dirs[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};  // N, S, W, E
        for (int k = 0; k < 4; ++k) {
            const int di = dirs[k][0], dj = dirs[k][1];
            const auto cu = [&](int n) { return c.at(i + n * di, j + n * dj); };
            gam[k] = eps + std::fabs(cu(1) - cu(-1)) + std::fabs(cu(0) - cu(2)) + std::fabs(cu(1) - cu(3)) +
                std::fabs(cu(2) - cu(4));
            const double l0 = L.at(i, j), l2 = L.at(i + 2 * di, j + 2 * dj);
            est[k] = (1 - alpha) * cu(1) * (1 + (l0 - l2) / (eps + l0 + l2)) + alpha * (cu(1) + 0.5 * (cu(0) - cu(2)));
        }
        const double V = blend(est[0], gam[0], est[1], gam[1]);
        const double H = blend(est[2], gam[2], est[3], gam[3]);
        const double gr = clip01(VH.at(i, j) * H + (1 - VH.at(i, j)) * V);
        double xh, eh, xv, ev;
        lmmse(sh, dh, i, j, 0, 1, xh, eh);
        lmmse(sv, dv, i, j, 1, 0, xv, ev);
        const double gz = clip01(c.at(i, j) + (ev * xh + eh * xv) / (eh + ev));
        const double disagreement = (H - V) * (H - V);
        const double r = disagreement / (disagreement + tau * std::min(eh, ev));
        G.at(i, j) = (1 - r) * gr + r * gz;
    });

    // Step 4.1: the P/Q statistic at non-green sites, refined.
    plane Dpq(pad, width, height), PQ(pad, width, height);
    each(4, [&](int i, int j) {
        if (isGreen(i, j))
            return;
        const double sp = S(i, j, 1, 1), sq = S(i, j, 1, -1);
        Dpq.at(i, j) = sp / (sp + sq);
    });
    each(5, [&](int i, int j) {
        if (!isGreen(i, j))
            refine(Dpq, PQ, i, j);
    });

    // Steps 4.2 and 4.3 on the green plane: red and blue from the measured
    // samples, at non-green sites along the diagonals, then at green sites
    // along the axes.
    const auto redBlue = [&](plane& g, plane& R, plane& B, int reach) {
        each(reach, [&](int i, int j) {
            if (isGreen(i, j))
                return;
            plane& own = isRed(i, j) ? R : B;
            plane& other = isRed(i, j) ? B : R;
            own.at(i, j) = c.at(i, j);
            double gam[4], est[4];
            const int dirs[4][2] = {{-1, -1}, {1, 1}, {-1, 1}, {1, -1}};  // NW, SE, NE, SW
            for (int k = 0; k < 4; ++k) {
                const int di = dirs[k][0], dj = dirs[k][1];
                const auto X = [&](int n) { return c.at(i + n * di, j + n * dj); };
                const auto Gu = [&](int n) { return g.at(i + n * di, j + n * dj); };
                gam[k] = eps + std::fabs(X(1) - X(-1)) + std::fabs(X(1) - X(3)) + std::fabs(Gu(0) - Gu(2));
                est[k] = X(1) - Gu(1);
            }
            const double P = blend(est[0], gam[0], est[1], gam[1]);
            const double Q = blend(est[2], gam[2], est[3], gam[3]);
            other.at(i, j) = clip01(g.at(i, j) + (1 - PQ.at(i, j)) * P + PQ.at(i, j) * Q);
        });
        each(reach + 3, [&](int i, int j) {
            if (!isGreen(i, j))
                return;
            for (plane* Xp : {&R, &B}) {
                double gam[4], est[4];
                const int dirs[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};  // N, S, W, E
                for (int k = 0; k < 4; ++k) {
                    const int di = dirs[k][0], dj = dirs[k][1];
                    const auto X = [&](int n) { return Xp->at(i + n * di, j + n * dj); };
                    const auto Gu = [&](int n) { return g.at(i + n * di, j + n * dj); };
                    gam[k] = eps + std::fabs(Gu(0) - Gu(2)) + std::fabs(X(1) - X(-1)) + std::fabs(X(1) - X(3));
                    est[k] = X(1) - Gu(1);
                }
                const double V = blend(est[0], gam[0], est[1], gam[1]);
                const double H = blend(est[2], gam[2], est[3], gam[3]);
                Xp->at(i, j) = clip01(g.at(i, j) + (1 - VH.at(i, j)) * V + VH.at(i, j) * H);
            }
        });
    };
    plane R(pad, width, height), B(pad, width, height);
    redBlue(G, R, B, 12);

    // The window: the measured sample as s / 8192, the rest taken from
    // white 1 to 8190 / 8192.
    std::vector<double> out;
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            const double measured = raw.data[static_cast<size_t>(y0 + i) * raw.width + x0 + j] / 8192.0;
            double rgb[3] = {R.at(i, j) * (8190.0 / 8192.0), G.at(i, j) * (8190.0 / 8192.0),
                             B.at(i, j) * (8190.0 / 8192.0)};
            rgb[isGreen(i, j) ? 1 : isRed(i, j) ? 0 : 2] = measured;
            out.insert(out.end(), rgb, rgb + 3);
        }
    return out;
}
