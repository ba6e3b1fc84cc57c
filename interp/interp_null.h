#ifndef KELVO_INTERP_INTERP_NULL_H
#define KELVO_INTERP_INTERP_NULL_H

#include "interp/interp.h"

// No interpolation: every pixel carries only the colour its site
// measured, the other two channels are 0.0. Stateless.
class nullInterpolator : public ifInterpolator {
public:
    int Fringe() const override { return 0; }
    int Max_Width() const override { return Whole_Window_Size; }
    int Max_Height() const override { return Whole_Window_Size; }
    void Interpolate(const nefImageData& raw, int x0, int y0, int width, int height, fullImageData& out, int outX,
                     int outY) override;
};

#endif
