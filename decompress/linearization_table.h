#ifndef KELVO_DECOMPRESS_LINEARIZATION_TABLE_H
#define KELVO_DECOMPRESS_LINEARIZATION_TABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

// What the linearization table of a Huffman-coded NEF says about its
// stream: the code to use, the predictor seeds, the curve from stream
// values to samples and the row where the lossy code changes.
//
// Layout of the table's bytes (16-bit numbers in the given byte order):
//   0  version v0, v1
//   2  four predictor seeds: row 0 col 0, row 0 col 1, row 1 col 0, row 1 col 1
//  10  csize, the number of curve values that follow
//  12  csize curve values
// 562  split row (read for version 44 20 only)
// When v0 is 0x49 or v1 is 0x58, 2110 bytes sit between the version and
// the seeds, moving the seeds, csize and the curve by as much.

enum class byteOrder { bigEndian, littleEndian };

enum class curveKind {
    none,          // v0 0x46, lossless: a sample is its stream value
    interpolated,  // v0 0x44, v1 0x20: csize points 2^bits / (csize - 1) apart
    table,         // any other v0: the csize values are the curve itself
};

struct linearizationTable {
    uint8_t version[2] = {0, 0};
    uint16_t seeds[4] = {0, 0, 0, 0};
    curveKind kind = curveKind::none;
    bool lossless = false;
    uint16_t csize = 0;
    // The curve over its whole domain: 2^bits values when interpolated,
    // csize values (at most 16384, the reach of a clamped stream value)
    // for a table, none when lossless.
    std::vector<uint16_t> curve;
    // The row from which the lossy code after the split applies; 0 when
    // the table has none. A split at or beyond the last row means none.
    uint32_t splitRow = 0;
    // One past the largest well-formed stream value: 2^bits, or the
    // table's reachable size, lowered over the curve's flat tail.
    uint32_t validMax = 0;
    // The largest sample the stream can decode to: the curve's largest
    // value, or 2^bits - 1 without a curve.
    uint32_t whiteLevel = 0;
};

// Reads the table's bytes for a stream of `bits` bits per sample (12 or
// 14). Ends the run with "Unreadable NEF linearization table" when the
// bytes are missing or too short for what they declare, the version is
// 44 40 (a curve whose reading is not settled), or csize does not fit:
// 0 for a table or more than 16385 values, or for an interpolated curve
// anything but points that divide 2^bits exactly. Bits other than 12 and
// 14 end it with "Unsupported NEF sample size N bits".
linearizationTable Read_Linearization_Table(const uint8_t* bytes, size_t size, byteOrder order, int bits);

#endif
