#ifndef KELVO_RUN_STREAMING_PASS_H
#define KELVO_RUN_STREAMING_PASS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>

#include "core/imagedata.h"
#include "interp/interp.h"
#include "output/dither_kernels.h"
#include "run/picture_slots.h"
#include "run/window.h"
#include "tone/color_tone.h"

// The conversion from the raw image to the dithered bytes in one pass over
// bands of rows, instead of a full image of doubles: each band is
// interpolated (the same tiles as Interpolate_Window, a tile taller than
// a band in parts of an even number of rows, cut further for the workers
// where a band has fewer parts than workers; every interpolator gives the
// same pixels for such parts), colour-corrected, gamma-corrected or
// scaled, folded into the luminance range and histogram, and dithered
// into the bytes of the PPM image (or, for a 16-bit picture, rounded to
// its exact 16-bit values, undithered); then its memory is used for the
// next band. Only the bytes of
// the image (3 per pixel) are kept, so that the reports can be printed
// and the histogram written before the image, as the whole-image stages
// do. With the fast power in use the gamma stage is fused with the
// reports (gamma_reports.h) and its values are exact only where an output
// needs them. Every byte, bound and count is the same as those stages give,
// for any number of workers: the tone stages run in the same blocks of
// Pixels_Per_Block at the same positions, the range folds those blocks in
// storage order, and the dithering runs row after row.

// The rows of one band of a wide window. Half the tiled interpolators'
// tile height: as fast as whole tiles, and half the band buffer's memory.
constexpr int Stream_Band_Rows = 128;

// The fewest sites of a band: a window narrower than 2 048 columns gets
// taller bands, so that each band gives the workers as much to do as in a
// wide window (every band costs rounds of the workers, whatever its size)
// and the time follows the number of sites; a band buffer then holds
// about 6 MiB (two of them where the bands are dithered beside the next).
constexpr std::size_t Stream_Band_Sites_Per_Row = 2048;
constexpr std::size_t Stream_Band_Sites = std::size_t{Stream_Band_Rows} * Stream_Band_Sites_Per_Row;

// The rows (and the fewest sites, 2 048 a row) of a band for a number of
// workers and an interpolator's support radius. On one worker a quarter
// of the above, so that a band's doubles stay in the caches from the
// interpolation to the dithering: a conversion on one worker is a file of
// a batch, with others beside it sharing the memory's bandwidth. But at
// least eight times the radius, since the tiles cut at each band's rows
// cost the interpolator its reach again; and on many workers a band that
// small would cost more rounds of the workers than the caches give back.
constexpr int Stream_Band_Rows_One_Worker = 32;

inline int Stream_Band_Rows_For(int workers, int supportRadius)
{
    if (workers > 1)
        return Stream_Band_Rows;
    return std::min(Stream_Band_Rows, std::max(Stream_Band_Rows_One_Worker, 8 * supportRadius));
}

inline std::size_t Stream_Band_Sites_For(int workers, int supportRadius)
{
    return static_cast<std::size_t>(Stream_Band_Rows_For(workers, supportRadius)) * Stream_Band_Sites_Per_Row;
}

// The rows of the pass's bands over a window `width` wide, for tiles
// tileHeight rows tall: maxBandRows, or more where that many rows hold
// fewer than bandSites sites (0: rows alone count). Tiles no taller than
// that make the bands in whole tiles; taller ones are cut into bands of an
// even number of rows, so that every part starts on the colour class its
// tile starts on.
int Stream_Band_Height(int tileHeight, int width, int maxBandRows, std::size_t bandSites);

// Whether the pass dithers each band on a thread of its own beside the
// workers' next band, in a second band buffer: where a window's rows are
// no longer than two segments of the dithering's wavefront (which gains
// little or nothing there), with more than one worker.
bool Stream_Dithers_Beside(int width, int workers);

struct streamedImage {
    // Asked by the caller before the pass: 8 gives the dithered bytes, 16
    // the exact 16-bit values (Sixteen_Bit_Value) in samples instead, in
    // the machine's byte order or, when bigEndian, most significant byte
    // first. At 16 bits the finished rows are told as bytes of samples.
    int bits = 8;
    bool bigEndian = false;
    int width = 0;
    int height = 0;
    unsigned char* bytes = nullptr;  // 3 * width * height: the PPM body
    uint16_t* samples = nullptr;     // 3 * width * height at 16 bits
    // Where the dithered bytes go band by band instead of into `bytes`,
    // when given (8 bits only): each band's rows are posted to it in order
    // once final, and it is closed after the last.
    pictureSlots* slots = nullptr;
    double minimum = 0.0;  // the luminance range
    double maximum = 0.0;
    int counts[256] = {};  // the histogram bins
    // Gamma values above the curve's joint, and how many of them took the
    // exact power (all, unless the fused gamma stage is in use).
    std::size_t powerValues = 0;
    std::size_t exactPowers = 0;

    streamedImage() = default;
    streamedImage(const streamedImage&) = delete;
    streamedImage& operator=(const streamedImage&) = delete;
    ~streamedImage();
};

// Told after each band that the first `rows` rows of the output bytes are
// final.
using finishedRows = std::function<void(const unsigned char* bytes, int rows)>;

// Runs the pass over the window (at least one pixel) with the tone steps,
// writing the interpolation's progress line and dots to the progress
// stream. Workers beyond the first make their own interpolators by
// interpolatorName, the name the progress line shows. The raw image is used up: its rows are released as the bands
// pass them. The output bytes are allocated first; when they cannot be had
// the run ends with "Not enough memory for a WxH image", as for the full
// image.
void Stream_Window(ifInterpolator& interpolator, const char* interpolatorName, const nefImageData& raw,
                   const outputWindow& window, const toneSteps& steps, int workers, std::ostream& progress,
                   streamedImage& result, const finishedRows& rowsDone = {});

// The same with a given dithering kernel, and bands of the rows that
// Stream_Band_Height gives for maxBandRows and bandSites (tests use small
// ones to cross every band boundary case). When releaseRaw is set, the pages of raw rows
// that no later band reads are given back to the system as the pass goes
// (they read as zeros afterwards); the short form does that.
void Stream_Window(ifInterpolator& interpolator, const char* interpolatorName, const nefImageData& raw,
                   const outputWindow& window, const toneSteps& steps, int workers, std::ostream& progress,
                   streamedImage& result, ditherKernel kernel, int maxBandRows, std::size_t bandSites, bool releaseRaw,
                   const finishedRows& rowsDone = {});

#endif
