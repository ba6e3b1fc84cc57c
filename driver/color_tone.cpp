#include "driver/color_tone.h"

#include <cmath>

std::size_t Pixel_Count(const fullImageData& image)
{
    if (image.width <= 0 || image.height <= 0)
        return 0;
    return static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

double gammaCorrect(double value)
{
    // Negative values take the straight segment; NaN fails the test and
    // stays NaN through the power segment.
    if (value <= 0.018)
        return 4.5 * value;
    return 1.099 * std::pow(value, 0.45) - 0.099;
}

void sRGB_Color_Correct_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel)
{
    // [R' G' B'] = M [R G B], every output from the pixel's old values,
    // each row summed in this fixed order.
    double* pixel = data + beginPixel * 3;
    double* const end = data + endPixel * 3;
    for (; pixel != end; pixel += 3) {
        const double red = pixel[0];
        const double green = pixel[1];
        const double blue = pixel[2];
        pixel[0] = (1.0428413 * red - 0.3416602 * green) + 0.0509819 * blue;
        pixel[1] = (1.2423621 * green - 0.1237831 * red) - 0.3368242 * blue;
        pixel[2] = 1.1382747 * blue + (-0.0078414 * red - 0.3630551 * green);
    }
}

void Gamma_Correct_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, double factor)
{
    // v = gammaCorrect(factor * v), channels in storage order.
    double* value = data + beginPixel * 3;
    double* const end = data + endPixel * 3;
    for (; value != end; ++value)
        *value = gammaCorrect(factor * *value);
}

void Scale_Data_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, double factor)
{
    double* value = data + beginPixel * 3;
    double* const end = data + endPixel * 3;
    for (; value != end; ++value)
        *value = factor * *value;
}

void sRGB_Color_Correct(fullImageData* image)
{
    sRGB_Color_Correct_Pixels(image->data, 0, Pixel_Count(*image));
}

void Gamma_Correct(fullImageData* image, double factor)
{
    Gamma_Correct_Pixels(image->data, 0, Pixel_Count(*image), factor);
}

void Scale_Data(fullImageData* image, double factor)
{
    Scale_Data_Pixels(image->data, 0, Pixel_Count(*image), factor);
}
