#include "tone/color_tone.h"

#include <algorithm>
#include <cmath>

#include "core/parallel.h"
#include "tone/pixel_stream.h"
#include "tone/power.h"

std::size_t Pixel_Count(const fullImageData& image)
{
    if (image.width <= 0 || image.height <= 0)
        return 0;
    return static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

double gammaCorrect(double value) { return Gamma_Of(value, value <= 0.018 ? 0.0 : Power_045(value)); }

void sRGB_Color_Correct_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, const colourMatrix& matrix)
{
    // [R' G' B'] = M [R G B], every output from the pixel's old values,
    // each row summed in this fixed order. The matrix is copied into the
    // body, so that the stores into the pixels cannot be taken to change it.
    const colourMatrix m = matrix;
    For_Each_Pixel(data + beginPixel * 3, data + endPixel * 3, [m](double* pixel) {
        const double red = pixel[0];
        const double green = pixel[1];
        const double blue = pixel[2];
        pixel[0] = (m.m[0][0] * red + m.m[0][1] * green) + m.m[0][2] * blue;
        pixel[1] = (m.m[1][0] * red + m.m[1][1] * green) + m.m[1][2] * blue;
        pixel[2] = (m.m[2][0] * red + m.m[2][1] * green) + m.m[2][2] * blue;
    });
}

void Gamma_Correct_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, double factor)
{
    // v = gammaCorrect(factor * v), channels in storage order, the powers
    // of a batch of values at a time.
    constexpr std::size_t batch = 256;
    double scaled[batch];
    double powers[batch];
    double* value = data + beginPixel * 3;
    double* const end = data + endPixel * 3;
    while (value != end) {
        const std::size_t count = std::min<std::size_t>(batch, static_cast<std::size_t>(end - value));
        for (std::size_t i = 0; i < count; ++i) {
            scaled[i] = factor * value[i];
            powers[i] = scaled[i] <= 0.018 ? Gamma_Straight_Stand_In : scaled[i];
        }
        Power_045_Values(powers, powers, count);
        for (std::size_t i = 0; i < count; ++i)
            value[i] = Gamma_Of(scaled[i], powers[i]);
        value += count;
    }
}

void Scale_Data_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, double factor)
{
    For_Each_Pixel(data + beginPixel * 3, data + endPixel * 3, [factor](double* pixel) {
        pixel[0] = factor * pixel[0];
        pixel[1] = factor * pixel[1];
        pixel[2] = factor * pixel[2];
    });
}

toneSteps Tone_Steps(bool colorCorrect, bool gamma, double factor, const colourMatrix& matrix)
{
    return toneSteps{colorCorrect, gamma, !gamma && factor != 1.0, factor, matrix};
}

void Tone_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, const toneSteps& steps)
{
    if (steps.colorCorrect)
        sRGB_Color_Correct_Pixels(data, beginPixel, endPixel, steps.matrix);
    if (steps.gamma)
        Gamma_Correct_Pixels(data, beginPixel, endPixel, steps.factor);
    else if (steps.scale)
        Scale_Data_Pixels(data, beginPixel, endPixel, steps.factor);
}

namespace {

// Runs range(begin, end) over the image's pixels in blocks of
// Pixels_Per_Block, the blocks shared out among the workers in contiguous
// chunks. The compiler may vectorise the range functions, and whether a
// pixel goes through the vector body or the scalar remainder can decide the
// sign of a NaN result; blocks at fixed positions give every pixel the same
// path for any number of workers.
template <typename Range>
void For_Pixel_Blocks(const fullImageData& image, int workers, Range range)
{
    const std::size_t pixels = Pixel_Count(image);
    const std::size_t blocks = (pixels + Pixels_Per_Block - 1) / Pixels_Per_Block;
    Parallel_For(blocks, workers, [pixels, &range](int, std::size_t firstBlock, std::size_t endBlock) {
        for (std::size_t block = firstBlock; block < endBlock; ++block)
            range(block * Pixels_Per_Block, std::min(pixels, (block + 1) * Pixels_Per_Block));
    });
}

}  // namespace

void sRGB_Color_Correct(fullImageData* image, int workers, const colourMatrix& matrix)
{
    double* const data = image->data;
    For_Pixel_Blocks(*image, workers, [data, &matrix](std::size_t begin, std::size_t end) {
        sRGB_Color_Correct_Pixels(data, begin, end, matrix);
    });
}

void Gamma_Correct(fullImageData* image, double factor, int workers)
{
    double* const data = image->data;
    For_Pixel_Blocks(*image, workers, [data, factor](std::size_t begin, std::size_t end) {
        Gamma_Correct_Pixels(data, begin, end, factor);
    });
}

void Scale_Data(fullImageData* image, double factor, int workers)
{
    double* const data = image->data;
    For_Pixel_Blocks(*image, workers, [data, factor](std::size_t begin, std::size_t end) {
        Scale_Data_Pixels(data, begin, end, factor);
    });
}
