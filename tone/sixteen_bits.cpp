/*
 * Turns ranges of pixels, three doubles each, into 16-bit channel values, either as they stand or
 * through a gamma curve, and swaps such values to big-endian order. The gamma path works in
 * batches on the stack: an approximate power for the whole batch, then the exact one for the
 * values it leaves undecided. Output is written from out[0], whatever the first pixel of the
 * range.
 */
#include "tone/sixteen_bits.h"

#include <algorithm>

#include "tone/color_tone.h"
#include "tone/power.h"

void Sixteen_Bit_Pixels(const double* data, std::size_t beginPixel, std::size_t endPixel, uint16_t* out)
{
    const double* const value = data + 3 * beginPixel;
    // An empty or reversed range gives zero values; the unsigned subtraction alone would wrap to a
    // huge count.
    const std::size_t values = endPixel > beginPixel ? 3 * (endPixel - beginPixel) : 0;
    for (std::size_t i = 0; i < values; ++i)
        out[i] = Sixteen_Bit_Value(value[i]);
}

namespace {

constexpr std::size_t Batch_Values = 384;

// At most a batch of values.
void Gamma_Batch(const double* value, std::size_t count, double factor, uint16_t* out)
{
    double scaled[Batch_Values];
    double loose[Batch_Values];
    uint8_t valid[Batch_Values];
    if (count == 0)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        scaled[i] = factor * value[i];
        loose[i] = scaled[i] <= 0.018 ? Gamma_Straight_Stand_In : scaled[i];
    }
    Loose_Power_045_Values(loose, loose, valid, count);
    for (std::size_t i = 0; i < count; ++i) {
        // The straight segment is exact and cheap; above it both ends of
        // the bracket, and the exact power where they part.
        const uint16_t below = Sixteen_Bit_Value(Gamma_Of(scaled[i], loose[i] * (1.0 - Loose_Power_Bracket)));
        const uint16_t above = Sixteen_Bit_Value(Gamma_Of(scaled[i], loose[i] * (1.0 + Loose_Power_Bracket)));
        // Equal ends enclose the exact result: 700 and 700 store 700, while 700 and 701 call
        // gammaCorrect.
        const bool settled = scaled[i] <= 0.018 || (valid[i] != 0 && below == above);
        out[i] = settled ? below : Sixteen_Bit_Value(gammaCorrect(scaled[i]));
    }
}

}  // namespace

void Sixteen_Bit_Gamma_Pixels(const double* data, std::size_t beginPixel, std::size_t endPixel, double factor,
                              uint16_t* out)
{
    const double* const value = data + 3 * beginPixel;
    const std::size_t values = endPixel > beginPixel ? 3 * (endPixel - beginPixel) : 0;
    // 1000 values run as batches of 384, 384 and 232, so none outgrows the stack arrays.
    for (std::size_t first = 0; first < values; first += Batch_Values)
        Gamma_Batch(value + first, std::min(Batch_Values, values - first), factor, out + first);
}

void Store_Big_Endian(uint16_t* values, std::size_t count)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    (void)values;
    (void)count;
#else
    for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<uint16_t>((values[i] >> 8) | (values[i] << 8));
#endif
}
