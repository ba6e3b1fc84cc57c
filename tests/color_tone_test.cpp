#include "tone/color_tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A value as the default stream format prints it with the given digits.
std::string Printed(double value, int digits)
{
    std::ostringstream text;
    text.precision(digits);
    text << value;
    return text.str();
}

fullImageData Image_Of(std::vector<double>& values, int width, int height)
{
    return fullImageData{width, height, values.data()};
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(ColorMatrix, WhitePixelGivesTheRowSums)
{
    std::vector<double> values = {1.0, 1.0, 1.0};
    fullImageData image = Image_Of(values, 1, 1);
    sRGB_Color_Correct(&image);
    // Each row in its written order, on R = G = B = 1.
    EXPECT_EQ(values[0], (1.0428413 * 1.0 - 0.3416602 * 1.0) + 0.0509819 * 1.0);
    EXPECT_EQ(values[1], (1.2423621 * 1.0 - 0.1237831 * 1.0) - 0.3368242 * 1.0);
    EXPECT_EQ(values[2], 1.1382747 * 1.0 + (-0.0078414 * 1.0 - 0.3630551 * 1.0));
    EXPECT_EQ(Printed(values[0], 7), "0.752163");
    EXPECT_EQ(Printed(values[1], 7), "0.7817548");
    EXPECT_EQ(Printed(values[2], 7), "0.7673782");
}

TEST(ColorMatrix, PureRedGivesTheFirstColumnUnclamped)
{
    // Two pixels: the second checks that each pixel uses its own old values.
    std::vector<double> values = {1.0, 0.0, 0.0, 0.0, 0.0, 1.0};
    fullImageData image = Image_Of(values, 2, 1);
    sRGB_Color_Correct(&image);
    // With G = B = 0 every product but the first is exactly 0.
    EXPECT_EQ(values[0], 1.0428413);
    EXPECT_EQ(values[1], -0.1237831);
    EXPECT_EQ(values[2], -0.0078414);
    EXPECT_EQ(values[3], 0.0509819);
    EXPECT_EQ(values[4], -0.3368242);
    EXPECT_EQ(values[5], 1.1382747);
}

TEST(ColorMatrix, GeneralPixelUsesTheOldValuesInEveryRow)
{
    const double red = 0.3, green = 0.6, blue = 0.9;
    std::vector<double> values = {red, green, blue};
    fullImageData image = Image_Of(values, 1, 1);
    sRGB_Color_Correct(&image);
    EXPECT_EQ(values[0], (1.0428413 * red - 0.3416602 * green) + 0.0509819 * blue);
    EXPECT_EQ(values[1], (1.2423621 * green - 0.1237831 * red) - 0.3368242 * blue);
    EXPECT_EQ(values[2], 1.1382747 * blue + (-0.0078414 * red - 0.3630551 * green));
}

TEST(ColorMatrix, BodyMatrixRowsAddTheFirstTwoProductsFirst)
{
    // r = 2^53, g = 1, b = -2^53, where the order of the additions shows:
    // rows (1, 1, 1), (-1, -1, -1), (2, 2, 2) give (2^53 + 1) - 2^53 = 0,
    // (-2^53 - 1) + 2^53 = 0 and (2^54 + 2) - 2^54 = 0, each sum of the
    // first two rounding to even; r + (g + b) would give 1, -1 and 2.
    const double big = 9007199254740992.0;
    const colourMatrix matrix{{{1, 1, 1}, {-1, -1, -1}, {2, 2, 2}}};
    std::vector<double> values = {big, 1.0, -big, 0.25, 0.5, 4.0};
    fullImageData image = Image_Of(values, 2, 1);
    sRGB_Color_Correct(&image, 1, matrix);
    EXPECT_EQ(values, (std::vector<double>{0.0, 0.0, 0.0, 4.75, -4.75, 9.5}));
}

struct curveCase {
    double input;
    double expected;  // the curve's expression, evaluated in double
    int digits;
    const char* printed;  // the documented decimal
};

TEST(GammaCurve, KnownPoints)
{
    const std::vector<curveCase> cases = {
        {0.0, 4.5 * 0.0, 6, "0"},
        {0.018, 4.5 * 0.018, 6, "0.081"},  // the straight segment includes 0.018
        {-0.1, 4.5 * -0.1, 6, "-0.45"},    // negatives stay on the straight segment
        {0.1, 1.099 * std::pow(0.1, 0.45) - 0.099, 5, "0.29094"},
        {0.5, 1.099 * std::pow(0.5, 0.45) - 0.099, 5, "0.70552"},
        {1.0, 1.099 - 0.099, 6, "1"},  // pow(1, y) is exactly 1
        {2.0, 1.099 * std::pow(2.0, 0.45) - 0.099, 5, "1.4023"},
    };
    for (const curveCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(gammaCorrect(c.input), c.expected);
        EXPECT_EQ(Printed(gammaCorrect(c.input), c.digits), c.printed);
    }
    EXPECT_TRUE(std::isnan(gammaCorrect(nan)));
    // Just above the joint the power segment is used.
    EXPECT_EQ(gammaCorrect(0.0180001), 1.099 * std::pow(0.0180001, 0.45) - 0.099);
}

// The transfer curve as written: 4.5 v up to 0.018 (negatives and 0.018
// included), 1.099 v^0.45 - 0.099 above, NaN staying NaN.
double Curve(double v) { return v <= 0.018 ? 4.5 * v : 1.099 * std::pow(v, 0.45) - 0.099; }

TEST(GammaCorrect, ScalesInsideTheCurve)
{
    const std::vector<double> inputs = {0.0, 0.004, 0.009, 0.018, 0.1, 0.5, 1.0, -0.2, 1.3};
    for (double factor : {1.0, 2.0, 1.6}) {
        SCOPED_TRACE(factor);
        std::vector<double> values = inputs;
        fullImageData image = Image_Of(values, 3, 1);
        Gamma_Correct(&image, factor);
        for (std::size_t i = 0; i < inputs.size(); ++i)
            EXPECT_EQ(values[i], Curve(factor * inputs[i])) << "value " << i;
    }
    // Factor 2 on 0.5 reaches the curve at 1; factor 1.6 on 0.5 gives about 0.8950.
    std::vector<double> values = {0.5, 0.5, 0.5};
    fullImageData image = Image_Of(values, 1, 1);
    Gamma_Correct(&image, 2.0);
    EXPECT_EQ(values[0], 1.099 - 0.099);
    std::vector<double> again = {0.5, 0.5, 0.5};
    image = Image_Of(again, 1, 1);
    Gamma_Correct(&image, 1.6);
    EXPECT_EQ(Printed(again[2], 4), "0.895");
}

TEST(ScaleData, MultipliesEveryValue)
{
    const std::vector<double> inputs = {0.25, -1.5, 3.0, inf, nan, 0.0};
    std::vector<double> values = inputs;
    fullImageData image = Image_Of(values, 2, 1);

    Scale_Data(&image, 1.0);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(values[i], inputs[i]);
    EXPECT_TRUE(std::isnan(values[4]));

    Scale_Data(&image, 1.6);
    EXPECT_EQ(values[0], 1.6 * 0.25);
    EXPECT_EQ(values[1], 1.6 * -1.5);
    EXPECT_EQ(values[2], 1.6 * 3.0);

    Scale_Data(&image, 0.0);
    EXPECT_EQ(values[0], 0.0);
    EXPECT_EQ(values[2], 0.0);
    EXPECT_TRUE(std::isnan(values[3]));  // 0 times infinity
    EXPECT_TRUE(std::isnan(values[4]));
}

TEST(ColorToneStages, EmptyImagesAreLeftUntouched)
{
    for (int width : {0, 3}) {
        const int height = width == 0 ? 2 : 0;
        std::vector<double> values(6, 0.7);
        fullImageData image = Image_Of(values, width, height);
        sRGB_Color_Correct(&image);
        Gamma_Correct(&image, 2.0);
        Scale_Data(&image, 5.0);
        for (double value : values)
            EXPECT_EQ(value, 0.7);
    }
}

TEST(ColorToneStages, OnlyTheGivenPixelRangeChanges)
{
    std::vector<double> values(12, 0.5);
    Scale_Data_Pixels(values.data(), 1, 3, 2.0);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i], (i >= 3 && i < 9) ? 1.0 : 0.5) << "value " << i;
}

}  // namespace
