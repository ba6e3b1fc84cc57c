#ifndef KELVO_INTERP_INTERP_RCD_H
#define KELVO_INTERP_INTERP_RCD_H

#include "interp/interp.h"
#include "interp/interp_rcd_planes.h"

// Ratio-corrected demosaicing with a switched green: the sharpest of the
// interpolators, and the slowest. Every site keeps its measured sample
// in its own channel; green at red and blue sites is a gradient-weighted
// blend of one-sided estimates, partly scaled by the ratio of a
// low-passed image and mostly corrected by the site's own second
// difference, taken along the direction a high-pass statistic (blind to
// the colour of the lines) finds smoother; where that blend's vertical
// and horizontal estimates disagree by more than the error of a
// directional LMMSE estimate of the colour differences (Zhang-Wu), the
// green moves over to that estimate. Red and blue follow as colour
// differences along the smoother diagonal or axis.
//
// The window is that of the luminance interpolators (a fringe of two),
// but a pixel depends on the raw sites up to Support_Radius() away:
// where they lie beyond the raw image, the mosaic is mirrored about its
// edge sites, which keeps every mirrored site's colour.
class ratioCorrectedInterpolator : public ifInterpolator {
public:
    int Fringe() const override { return 2; }
    int Support_Radius() const override { return Rcd_Support_Radius; }
    std::size_t Plane_Bytes() const override { return sizeof(rcdPlanes); }
    int Max_Width() const override { return Plane_Window_Size; }
    int Max_Height() const override { return Plane_Window_Size; }
    void Interpolate(const nefImageData& raw, int x0, int y0, int width, int height, fullImageData& out, int outX,
                     int outY) override;

private:
    // The window the planes were last run over, and the row below it.
    struct lastWindow {
        const int16_t* data = nullptr;
        int rawWidth = 0;
        int rawHeight = 0;
        int x0 = 0;
        int width = 0;
        int nextY0 = 0;
        bool evenHeight = false;
    };
    rcdPlanes planes;
    lastWindow last;
};

#endif
