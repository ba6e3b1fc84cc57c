#ifndef KELVO_DECOMPRESS_SAMPLE_SCALE_H
#define KELVO_DECOMPRESS_SAMPLE_SCALE_H

#include <cstddef>
#include <cstdint>
#include <vector>

// How decoded samples become the raw image's one scale (12-bit values
// times 2). A decoded sample s of a site with black level b, in a file of
// white level w, becomes
//
//   v = 0                                             when s <= b
//   v = 4095                                          when s >= w
//   v = floor(((s - b) * 4095 * 2 + (w - b)) / (2 * (w - b)))   otherwise
//
// ((s - b) * 4095 / (w - b) rounded half up, in 64-bit integers). A
// white-balance multiplier m other than 1 then makes it
// min(4095, floor(v * m + 0.5)) in double arithmetic, except that a site
// whose sample was at or above the white level stays 4095. The raw image
// stores 2v.
//
// Sites are named by their place in the 2 x 2 cell of the image as the
// file stores it: [row & 1][column & 1].
struct rawScaling {
    uint32_t bits = 12;                          // decoded samples run from 0 to 2^bits - 1
    uint32_t white = 4095;                       // w
    uint32_t black[2][2] = {{0, 0}, {0, 0}};     // b of each site
    double multiplier[2][2] = {{1, 1}, {1, 1}};  // white balance of each site's colour
};

// The scaling of a file that records no levels: b = 0, w = 2^bits - 1.
rawScaling Plain_Scaling(uint32_t bits);

// True when the scaling only doubles: 12 bits, w = 4095, no black, no
// white balance. Such samples may be unpacked doubled straight away.
bool Is_Identity(const rawScaling& scaling);

// v for one sample, by the formula above (without white balance).
uint32_t Normalised_Value(uint32_t sample, uint32_t black, uint32_t white);

// The scaling as four look-up tables of stored values (2v), one per site
// (none for the identity, which only doubles). Samples beyond the tables'
// end are at or above the white level.
class sampleScaler {
public:
    explicit sampleScaler(const rawScaling& scaling);

    // Stores the scaled form of `count` decoded samples of row `row`,
    // starting at column `column` of the image as the file stores it.
    void Scale_Row(const uint16_t* samples, size_t count, uint64_t row, uint64_t column, int16_t* out) const;

private:
    bool identity;               // only doubling: no tables
    uint32_t last;               // largest table index
    std::vector<int16_t> table;  // the distinct tables of last + 1 entries
    size_t site[2][2];           // where each site's table starts (sites alike share one)
};

#endif
