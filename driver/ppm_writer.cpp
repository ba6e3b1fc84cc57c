#include "driver/ppm_writer.h"

#include <cerrno>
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

void Write_PPM(const char* fileName, const fullImageData& image)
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

    // Two error rows per channel, each channel's pair contiguous: one slot
    // before column 0 and columns 0 to width. All zero: row 0 carries none.
    const std::size_t rowLength = static_cast<std::size_t>(width) + 2;
    std::vector<int32_t> errors(6 * rowLength, 0);
    int32_t* current[3];
    int32_t* next[3];
    for (int channel = 0; channel < 3; ++channel) {
        current[channel] = errors.data() + (2 * channel) * rowLength + 1;
        next[channel] = errors.data() + (2 * channel + 1) * rowLength + 1;
    }

    // Whole blocks of 1000 pixels go out as they fill, across row ends.
    const int bufferSize = 3000;
    unsigned char buffer[bufferSize];
    int filled = 0;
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
