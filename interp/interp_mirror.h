#ifndef KELVO_INTERP_INTERP_MIRROR_H
#define KELVO_INTERP_INTERP_MIRROR_H

// The index of the site that stands in for site v of a line of n sites
// (n >= 1): v itself inside the line, and beyond it the line mirrored
// about its end sites (-k is k, n - 1 + k is n - 1 - k), as often as it
// takes. The mirrored site is an even number of sites away, so it has the
// same colour as v (unless n is 1).
inline int Mirrored_Index(int v, int n)
{
    if (v >= 0 && v < n)
        return v;
    if (n == 1)
        return 0;
    const long long period = 2 * (static_cast<long long>(n) - 1);
    long long k = v % period;
    if (k < 0)
        k += period;
    return static_cast<int>(k < n ? k : period - k);
}

#endif
