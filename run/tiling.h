#ifndef KELVO_RUN_TILING_H
#define KELVO_RUN_TILING_H

#include <iostream>
#include <vector>

#include "core/imagedata.h"
#include "interp/interp.h"
#include "run/window.h"

// Interpolates the output window into image tile by tile, tiles of at most
// Max_Width x Max_Height of the interpolator: column strip by column strip
// from the left, top to bottom within a strip. Writes the progress line
// ("Interpolating [x,y] - [WxH] (name): ", one dot per tile, a newline) to
// the progress stream.
//
// The tiles are handed out in that order to up to `workers` threads, the
// first using `interpolator`, every other one an instance of its own made
// by its name, interpolatorName (which the progress line shows too); each dot is written as its tile is handed out.
// Tiles write disjoint pixels and depend on raw samples alone, so image and
// text are the same for any number of workers.
void Interpolate_Window(ifInterpolator& interpolator, const char* interpolatorName, const nefImageData& raw,
                        const outputWindow& window, fullImageData& image, int workers,
                        std::ostream& progress = std::cerr);

// The pieces Interpolate_Window is made of, for passes that interpolate
// the window band by band.

// A rectangle of the window (column, row, width, height).
struct windowArea {
    int x;
    int y;
    int width;
    int height;
};

// The tiles of the window, in the order above.
std::vector<windowArea> Window_Tiles(const ifInterpolator& interpolator, const outputWindow& window);

// "Interpolating [x,y] - [WxH] (name): " on the progress stream.
void Write_Interpolation_Start(const outputWindow& window, const char* interpolatorName, std::ostream& progress);

// One interpolator per worker: worker 0 uses the one given, every other
// worker one of its own, made by name on first use.
class interpolatorSet {
public:
    interpolatorSet(ifInterpolator& first, const char* name, int workers);
    ~interpolatorSet();
    ifInterpolator& For_Worker(int worker);

private:
    ifInterpolator& first;
    const char* name;
    std::vector<ifInterpolator*> others;
};

// A part of one tile, and whether its tile's dot is written when it is
// handed out (for the first part of each tile).
struct tilePiece {
    windowArea area;
    bool dot;
};

// The pieces cut further where there are fewer of them than workers: each
// into as many parts as there are workers for every piece, by pairs of
// rows, so that every part starts an even number of rows (and no column)
// from its piece's first site, and so on the colour class its tile starts
// on. The first part of a piece keeps its dot, so the progress line stays.
std::vector<tilePiece> Pieces_For_Workers(const std::vector<tilePiece>& pieces, int workers);

// Interpolates the pieces into image, whose row 0 is window row imageTop,
// on up to `workers` threads; each piece's dot (where it has one) is
// written as the piece is handed out.
void Interpolate_Pieces(interpolatorSet& interpolators, const nefImageData& raw, const outputWindow& window,
                        const std::vector<tilePiece>& pieces, fullImageData& image, int imageTop, int workers,
                        std::ostream& progress);

#endif
