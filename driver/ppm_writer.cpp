#include "driver/ppm_writer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "driver/fail.h"

void Dither_Pixels(channelDither (&channels)[3], const double* row, int begin, int end, unsigned char* out)
{
    // Local copies let the three channels' carried shares live in
    // registers; their chains are independent and overlap.
    channelDither red = channels[0];
    channelDither green = channels[1];
    channelDither blue = channels[2];
    for (int x = begin; x < end; ++x) {
        const double* pixel = row + static_cast<std::ptrdiff_t>(x) * 3;
        out[0] = Dither_Value(red, x, pixel[0]);
        out[1] = Dither_Value(green, x, pixel[1]);
        out[2] = Dither_Value(blue, x, pixel[2]);
        out += 3;
    }
    channels[0] = red;
    channels[1] = green;
    channels[2] = blue;
}

namespace {

// The bytes of one channel for rows [firstRow, firstRow + rows), at
// 3 * x + channel of each row of `bytes`; the error rows rotate through
// rows[0] (incoming), rows[1] and rows[2].
//
// Rows go in pairs as a wavefront: pixel x of the upper row, then pixel
// x - 2 of the lower one, whose incoming error (the upper row's shares
// at x - 2) is complete once the upper row has passed x - 1. The two
// rows' error chains are independent and overlap; each pixel still sees
// exactly the shares of the row-by-row order.
void Dither_Channel_Rows(const fullImageData& image, int channel, int firstRow, int rows, int32_t* (&errors)[3],
                         unsigned char* bytes)
{
    const int width = image.width;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 3;
    int y = firstRow;
    for (; y + 1 < firstRow + rows; y += 2) {
        channelDither upper;
        channelDither lower;
        Start_Dither_Row(upper, errors[0], errors[1]);
        Start_Dither_Row(lower, errors[1], errors[2]);
        const double* upperRow = image.data + y * stride + channel;
        const double* lowerRow = upperRow + stride;
        unsigned char* upperOut = bytes + (y - firstRow) * stride + channel;
        unsigned char* lowerOut = upperOut + stride;
        int x = 0;
        for (; x < std::min(width, 2); ++x)
            upperOut[3 * x] = Dither_Value(upper, x, upperRow[3 * x]);
        for (; x < width; ++x) {
            upperOut[3 * x] = Dither_Value(upper, x, upperRow[3 * x]);
            lowerOut[3 * (x - 2)] = Dither_Value(lower, x - 2, lowerRow[3 * (x - 2)]);
        }
        Finish_Dither_Row(upper, width);
        for (x = std::max(width - 2, 0); x < width; ++x)
            lowerOut[3 * x] = Dither_Value(lower, x, lowerRow[3 * x]);
        Finish_Dither_Row(lower, width);
        std::swap(errors[0], errors[2]);  // the lower row's outgoing errors come in next
    }
    if (y < firstRow + rows) {
        channelDither state;
        Start_Dither_Row(state, errors[0], errors[1]);
        const double* row = image.data + y * stride + channel;
        unsigned char* out = bytes + (y - firstRow) * stride + channel;
        for (int x = 0; x < width; ++x)
            out[3 * x] = Dither_Value(state, x, row[3 * x]);
        Finish_Dither_Row(state, width);
        std::swap(errors[0], errors[1]);
    }
}

// The image in bands of rows: each channel thread dithers its channels of
// a band into one of two band buffers while the calling thread writes the
// other band out through the 3000-byte block buffer.
class bandedDither {
public:
    static constexpr int Band_Rows = 16;

    bandedDither(const fullImageData& image, int threads)
        : image(image), threads(threads), bands((image.height + Band_Rows - 1) / Band_Rows),
          bandBytes(static_cast<std::size_t>(image.width) * 3 * Band_Rows), buffers{std::vector<unsigned char>(bandBytes),
                                                                                   std::vector<unsigned char>(bandBytes)},
          done(threads, 0)
    {
    }

    // Bytes of band b, once Wait_For(b) has returned.
    const unsigned char* Band(int b) const { return buffers[b & 1].data(); }
    int Band_Height(int b) const { return std::min(Band_Rows, image.height - b * Band_Rows); }
    int Bands() const { return bands; }

    void Start()
    {
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([this, t] { Run(t); });
    }

    void Wait_For(int b)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return *std::min_element(done.begin(), done.end()) > b; });
    }

    // The band buffer of b may be filled again.
    void Release(int b)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            consumed = b + 1;
        }
        changed.notify_all();
    }

    void Join()
    {
        for (std::thread& worker : workers)
            worker.join();
    }

private:
    void Run(int t)
    {
        const std::size_t rowLength = static_cast<std::size_t>(image.width) + 2;
        // Three error rows per channel (one slot before column 0), all zero.
        std::vector<int32_t> storage(9 * rowLength, 0);
        int32_t* errors[3][3];
        for (int channel = 0; channel < 3; ++channel)
            for (int k = 0; k < 3; ++k)
                errors[channel][k] = storage.data() + (3 * channel + k) * rowLength + 1;
        for (int b = 0; b < bands; ++b) {
            {
                // Band b reuses the buffer of band b - 2.
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return consumed >= b - 1; });
            }
            for (int channel = t; channel < 3; channel += threads)
                Dither_Channel_Rows(image, channel, b * Band_Rows, Band_Height(b), errors[channel],
                                    buffers[b & 1].data());
            {
                std::lock_guard<std::mutex> lock(mutex);
                done[t] = b + 1;
            }
            changed.notify_all();
        }
    }

    const fullImageData& image;
    const int threads;
    const int bands;
    const std::size_t bandBytes;
    std::vector<unsigned char> buffers[2];
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> done;  // bands finished, per thread
    int consumed = 0;       // bands written out
    std::vector<std::thread> workers;
};

}  // namespace

void Write_PPM(const char* fileName, const fullImageData& image)
{
    Write_PPM(fileName, image, 1);
}

void Write_PPM(const char* fileName, const fullImageData& image, int workers)
{
    std::cerr << "Writing PPM data (" << fileName << ")" << std::endl;
    std::ofstream file(fileName, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file)
        Fail(std::string("Unable to open output file '") + fileName + "': " + std::strerror(errno));
    errno = 0;

    const std::string header =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    file.write(header.data(), static_cast<std::streamsize>(header.size()));

    const int width = std::max(image.width, 0);
    const int height = std::max(image.height, 0);

    // Whole blocks of 1000 pixels go out as they fill, across row ends.
    const int bufferSize = 3000;
    unsigned char buffer[bufferSize];
    int filled = 0;

    if (workers > 1 && width > 0 && height > 0) {
        const fullImageData clipped{width, height, image.data};
        bandedDither dither(clipped, std::min(workers, 3));
        dither.Start();
        for (int b = 0; b < dither.Bands(); ++b) {
            dither.Wait_For(b);
            const unsigned char* bytes = dither.Band(b);
            std::size_t left = static_cast<std::size_t>(width) * 3 * dither.Band_Height(b);
            while (left > 0) {
                const std::size_t part = std::min(left, static_cast<std::size_t>(bufferSize - filled));
                std::memcpy(buffer + filled, bytes, part);
                filled += static_cast<int>(part);
                bytes += part;
                left -= part;
                if (filled == bufferSize) {
                    file.write(reinterpret_cast<const char*>(buffer), bufferSize);
                    filled = 0;
                }
            }
            dither.Release(b);
        }
        dither.Join();
    } else {
        // Two error rows per channel, each channel's pair contiguous: one
        // slot before column 0 and columns 0 to width. All zero: row 0
        // carries none.
        const std::size_t rowLength = static_cast<std::size_t>(width) + 2;
        std::vector<int32_t> errors(6 * rowLength, 0);
        int32_t* current[3];
        int32_t* next[3];
        for (int channel = 0; channel < 3; ++channel) {
            current[channel] = errors.data() + (2 * channel) * rowLength + 1;
            next[channel] = errors.data() + (2 * channel + 1) * rowLength + 1;
        }
        channelDither channels[3];
        for (int y = 0; y < height; ++y) {
            for (int channel = 0; channel < 3; ++channel)
                Start_Dither_Row(channels[channel], current[channel], next[channel]);
            const double* row = image.data + static_cast<std::ptrdiff_t>(y) * width * 3;
            int x = 0;
            while (x < width) {
                const int spanEnd = std::min(width, x + (bufferSize - filled) / 3);
                Dither_Pixels(channels, row, x, spanEnd, buffer + filled);
                filled += 3 * (spanEnd - x);
                x = spanEnd;
                if (filled == bufferSize) {
                    file.write(reinterpret_cast<const char*>(buffer), bufferSize);
                    filled = 0;
                }
            }
            // The row just written becomes the incoming one; every element
            // the next row reads is overwritten before it is read again.
            for (int channel = 0; channel < 3; ++channel) {
                Finish_Dither_Row(channels[channel], width);
                std::swap(current[channel], next[channel]);
            }
        }
    }
    if (filled > 0)
        file.write(reinterpret_cast<const char*>(buffer), filled);

    const bool writeFailed = !file;
    int error = errno;
    file.close();
    if (!writeFailed && file.fail())
        error = errno;
    if (writeFailed || file.fail())
        Fail(std::string("Unable to write output file '") + fileName + "': " +
             std::strerror(error != 0 ? error : EIO));
}
