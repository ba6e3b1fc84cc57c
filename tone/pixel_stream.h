#ifndef KELVO_TONE_PIXEL_STREAM_H
#define KELVO_TONE_PIXEL_STREAM_H

#include <cstddef>
#include <cstdint>

// Streaming passes over the full image: body(pixel) for every pixel (three
// doubles) from begin to end, in order, with the processor asked to start
// loading the data a few kilobytes ahead. On its own, one core's hardware
// prefetching leaves these passes well short of the memory's bandwidth.
// The passes are often cut into short runs (blocks of pixels), so the
// prefetches run ahead of the run's end into the rest of the image; a
// prefetch never reads or faults, even beyond the image, and the address
// is formed as an integer so that no pointer leaves its array.

namespace pixel_stream_detail {

template <int writing>
inline void Prefetch(const double* from, std::ptrdiff_t aheadValues)
{
#if defined(__GNUC__)
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(from) + aheadValues * sizeof(double);
    __builtin_prefetch(reinterpret_cast<const void*>(address), writing);
#else
    (void)from;
    (void)aheadValues;
#endif
}

// writing: 1 when the pass stores into the pixels, 0 when it only reads.
template <int writing, typename Pixel, typename Body>
inline void Stream(Pixel* begin, Pixel* end, Body& body)
{
    // Eight pixels are 192 bytes, three cache lines.
    constexpr std::ptrdiff_t groupValues = 24;
    constexpr std::ptrdiff_t aheadValues = 16 * groupValues;
    Pixel* pixel = begin;
    for (; end - pixel >= groupValues; pixel += groupValues) {
        Prefetch<writing>(pixel, aheadValues);
        Prefetch<writing>(pixel, aheadValues + 8);
        Prefetch<writing>(pixel, aheadValues + 16);
        for (std::ptrdiff_t k = 0; k < groupValues; k += 3)
            body(pixel + k);
    }
    for (; pixel != end; pixel += 3)
        body(pixel);
}

}  // namespace pixel_stream_detail

template <typename Body>
inline void For_Each_Pixel(double* begin, double* end, Body body)
{
    pixel_stream_detail::Stream<1>(begin, end, body);
}

template <typename Body>
inline void For_Each_Pixel(const double* begin, const double* end, Body body)
{
    pixel_stream_detail::Stream<0>(begin, end, body);
}

#endif
