/*
 * Turns the table's bytes into seeds, a curve and the limits derived from it. The version bytes
 * choose the offsets and one of three paths: no curve, one interpolated between points, or values
 * taken as stored. Reads are checked against the size, and a failed check ends the run, so a
 * caller never receives a half-filled result.
 */
#include "decompress/linearization_table.h"

#include "core/fail.h"
#include "decompress/huffman_checks.h"

#include <algorithm>
#include <string>

namespace {

const size_t versionSkip = 2110;
const size_t splitOffset = 562;
const uint32_t largestTable = 16385;
// A stream value is clamped to 0 ... 16383 before the curve is looked up.
const size_t reachableValues = 16384;

[[noreturn]] void Fail_Unreadable() { Fail("Unreadable NEF linearization table"); }

class tableBytes {
public:
    tableBytes(const uint8_t* bytes, size_t size, byteOrder order) : bytes(bytes), size(size), order(order) { }

    // The 16-bit number at `offset`, which with its two bytes lies inside.
    uint16_t Get_16(size_t offset) const
    {
        // Subtracting after the first test cannot wrap, as offset + 2 could; with size 11, offset
        // 10 leaves one byte and fails.
        if (offset > size || size - offset < 2)
            Fail_Unreadable();
        const uint16_t a = bytes[offset], b = bytes[offset + 1];
        return order == byteOrder::bigEndian ? static_cast<uint16_t>(a << 8 | b) : static_cast<uint16_t>(b << 8 | a);
    }

    bool Holds(size_t count) const { return size >= count; }

private:
    const uint8_t* bytes;
    size_t size;
    byteOrder order;
};

// 2^bits values between csize points: point i at i * step.
std::vector<uint16_t> Interpolated_Curve(const tableBytes& table, size_t curveOffset, uint32_t csize, uint32_t domain)
{
    // The caller has made sure that csize is at least 2 and step divides domain exactly, which
    // keeps a + 1 inside points. With 4096 values and 257 points step is 16, and x = 4095 gives r
    // = 15, a = 255.
    const uint32_t step = domain / (csize - 1);
    std::vector<uint16_t> points(csize);
    for (uint32_t i = 0; i < csize; ++i)
        points[i] = table.Get_16(curveOffset + 2 * size_t{i});
    std::vector<uint16_t> curve(domain);
    for (uint32_t x = 0; x < domain; ++x) {
        const uint32_t r = x % step, a = (x - r) / step;
        // The weights add up to step, at most 16384, so the sum stays below 2^30 and fits 32 bits.
        curve[x] = static_cast<uint16_t>((uint32_t{points[a]} * (step - r) + uint32_t{points[a + 1]} * r) / step);
    }
    return curve;
}

}  // namespace

linearizationTable Read_Linearization_Table(const uint8_t* bytes, size_t size, byteOrder order, int bits)
{
    Check_Huffman_Bits(bits);
    const tableBytes table(bytes, size, order);
    if (bytes == nullptr || !table.Holds(2))
        Fail_Unreadable();

    linearizationTable result;
    result.version[0] = bytes[0];
    result.version[1] = bytes[1];
    const uint8_t v0 = bytes[0], v1 = bytes[1];
    if (v0 == 0x44 && v1 == 0x40)
        Fail_Unreadable();
    const size_t skip = (v0 == 0x49 || v1 == 0x58) ? versionSkip : 0;
    for (int i = 0; i < 4; ++i)
        result.seeds[i] = table.Get_16(skip + 2 + 2 * i);
    const uint32_t csize = table.Get_16(skip + 10);
    result.csize = static_cast<uint16_t>(csize);
    const size_t curveOffset = skip + 12;
    const uint32_t domain = uint32_t{1} << bits;

    result.lossless = v0 == 0x46;
    if (result.lossless) {
        result.kind = curveKind::none;
        result.validMax = domain;
        result.whiteLevel = domain - 1;
        return result;
    }

    if (v0 == 0x44 && v1 == 0x20) {
        // The split row sits at a fixed place, whatever the curve's size.
        result.kind = curveKind::interpolated;
        // For 4096 values, 258 points give 15 * 257 = 3855 and are refused; more than 4097 give a
        // quotient of 0, so step is never 0.
        if (csize < 2 || (csize - 1) * (domain / (csize - 1)) != domain)
            Fail_Unreadable();
        result.curve = Interpolated_Curve(table, curveOffset, csize, domain);
        result.splitRow = table.Get_16(splitOffset);
    } else {
        result.kind = curveKind::table;
        if (csize == 0 || csize > largestTable)
            Fail_Unreadable();
        // Tests the declared size, including a 16385th value that is not kept.
        if (!table.Holds(curveOffset + 2 * size_t{csize}))
            Fail_Unreadable();
        result.curve.resize(std::min<size_t>(csize, reachableValues));
        for (size_t i = 0; i < result.curve.size(); ++i)
            result.curve[i] = table.Get_16(curveOffset + 2 * i);
    }

    // The flat tail holds no further well-formed values.
    uint32_t max = static_cast<uint32_t>(result.curve.size());
    // A curve 5, 9, 9, 9 lowers max from 4 to 2, keeping the first 9; a constant curve stops at 1.
    while (max >= 2 && result.curve[max - 2] == result.curve[max - 1])
        --max;
    result.validMax = max;
    // Searches the whole curve because nothing above requires its values to rise; both paths leave
    // it non-empty.
    result.whiteLevel = *std::max_element(result.curve.begin(), result.curve.end());
    return result;
}
