#ifndef KELVO_INTERP_INTERP_BASIC_H
#define KELVO_INTERP_INTERP_BASIC_H

#include "interp/interp.h"

// Bilinear demosaicing: each missing colour is the plain average of the
// nearest sites of that colour. Stateless; reads the 3 x 3 sites around
// each window cell.
class basicInterpolator : public ifInterpolator {
public:
    int Fringe() const override { return 2; }
    int Max_Width() const override { return Whole_Window_Size; }
    int Max_Height() const override { return Whole_Window_Size; }
    void Interpolate(const nefImageData& raw, int x0, int y0, int width, int height, fullImageData& out, int outX,
                     int outY) override;
};

#endif
