#ifndef KELVO_DRIVER_TILING_H
#define KELVO_DRIVER_TILING_H

#include <iostream>

#include "core/imagedata.h"
#include "driver/window.h"
#include "interp/interp.h"

// Interpolates the output window into image tile by tile, tiles of at most
// Max_Width x Max_Height of the interpolator: column strip by column strip
// from the left, top to bottom within a strip. Writes the progress line
// ("Interpolating [x,y] - [WxH] (name): ", one dot per tile, a newline) to
// the progress stream.
//
// The tiles are handed out in that order to up to `workers` threads, the
// first using `interpolator`, every other one an instance of its own made
// by name from opt_interp; each dot is written as its tile is handed out.
// Tiles write disjoint pixels and depend on raw samples alone, so image and
// text are the same for any number of workers.
void Interpolate_Window(ifInterpolator& interpolator, const nefImageData& raw, const outputWindow& window,
                        fullImageData& image, int workers, std::ostream& progress = std::cerr);

#endif
