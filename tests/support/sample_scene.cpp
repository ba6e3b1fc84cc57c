/*
 * Paints a synthetic test picture from formulas and turns it into camera samples. Sample_Scene
 * gives linear light at a point; Sample_Scene_Mosaic takes it at the centre of each site, converts
 * it with the inverted colour matrix and keeps one channel a site; Sample_Scene_Sensor scales that
 * to integers and adds noise. No state outlives a call, so the same arguments give the same
 * picture.
 */
#include "tests/support/sample_scene.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;

// The branches meet at 0.04045, which becomes about 0.0031308, the threshold Linear_To_Srgb uses
// on the way back. Nothing is clamped here.
double Srgb_To_Linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

rgb From_8Bit(int r, int g, int b)
{
    return {Srgb_To_Linear(r / 255.0), Srgb_To_Linear(g / 255.0), Srgb_To_Linear(b / 255.0)};
}

// A hue at full saturation and value, as linear light.
rgb Hue(double h)
{
    // Only the fraction counts, so hue 1 is red again. Each channel is a ramp cut to 0 to 1: at h
    // = 1/3, h * 6 is 2 and r, g, b come to 0, 2 and 0, which is pure green.
    h = h - std::floor(h);
    double r = std::fabs(h * 6 - 3) - 1, g = 2 - std::fabs(h * 6 - 2), b = 2 - std::fabs(h * 6 - 4);
    auto clamp = [](double v) { return std::min(1.0, std::max(0.0, v)); };
    return {Srgb_To_Linear(clamp(r)), Srgb_To_Linear(clamp(g)), Srgb_To_Linear(clamp(b))};
}

// Twenty-four patches: skin tones, foliage, sky, primaries, secondaries
// and a grey scale.
const int patchColours[24][3] = {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52},
};

// The scene in linear sRGB light at a point of a frame of w x h sites.
}  // namespace

double Linear_To_Srgb(double v)
{
    v = std::min(1.0, std::max(0.0, v));
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

rgb Sample_Scene(double x, double y, double w, double h)
{
    const rgb background = From_8Bit(118, 118, 118);
    // Upper left: the patch chart.
    const double chartW = w * 0.6, chartH = h * 0.6;
    if (x < chartW && y < chartH) {
        const double cellW = chartW / 6, cellH = chartH / 4;
        const int col = static_cast<int>(x / cellW), row = static_cast<int>(y / cellH);
        const double u = x - col * cellW, v = y - row * cellH;
        const double margin = cellW * 0.08;
        if (u < margin || v < margin || u > cellW - margin || v > cellH - margin)
            return From_8Bit(30, 30, 30);
        const int* c = patchColours[row * 6 + col];
        return From_8Bit(c[0], c[1], c[2]);
    }
    // Lower left: a hue sweep over a grey ramp.
    if (x < chartW) {
        const double t = x / chartW;
        if (y < chartH + (h - chartH) / 2)
            return Hue(t);
        // The ramp is even in encoded values, not in light: halfway along, t = 0.5 gives about
        // 0.214.
        const double grey = Srgb_To_Linear(t);
        return {grey, grey, grey};
    }
    // Right: a zone plate above a star of thin wedges.
    const double cx = chartW + (w - chartW) / 2, radius = std::min(w - chartW, h / 2) * 0.45;
    const double plateY = h * 0.25, starY = h * 0.75;
    double dx = x - cx, dy = y - plateY;
    double r2 = dx * dx + dy * dy;
    if (r2 < radius * radius) {
        // The phase grows with the square of the distance, so the rings narrow outwards; at the
        // rim one period spans about 2.2 sites, just above the two that sampling needs.
        const double v = 0.5 + 0.5 * std::cos(pi * r2 / (radius * 2.2));
        const double lin = Srgb_To_Linear(0.1 + 0.8 * v);
        return {lin, lin, lin};
    }
    dy = y - starY;
    r2 = dx * dx + dy * dy;
    if (r2 < radius * radius) {
        const double angle = std::atan2(dy, dx);
        // atan2 starts at -pi, so adding pi keeps fmod's argument from being negative. Each period
        // is 10 degrees, 5 dark then 5 light, which makes 36 dark wedges.
        const bool dark = std::fmod(angle + pi, 2 * pi / 36) < pi / 36;
        return dark ? From_8Bit(20, 20, 40) : From_8Bit(235, 230, 215);
    }
    return background;
}

namespace {

// The inverse of a colour matrix.
struct inverseMatrix {
    double inv[3][3];
    explicit inverseMatrix(const colourMatrix& matrix)
    {
        const double(&m)[3][3] = matrix.m;
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
            m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // The cyclic indices give each cofactor its sign, and i and j trade places for the
                // transpose. The determinant must not be zero.
                const int a = (j + 1) % 3, b = (j + 2) % 3, c2 = (i + 1) % 3, d = (i + 2) % 3;
                inv[i][j] = (m[a][c2] * m[b][d] - m[a][d] * m[b][c2]) / det;
            }
    }
};

// The inverse of the matrix, over 1.6.
rgb Camera_Values(const rgb& c, const inverseMatrix& inverse)
{
    const double(&inv)[3][3] = inverse.inv;
    const double in[3] = {c.r / 1.6, c.g / 1.6, c.b / 1.6};
    double out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = inv[i][0] * in[0] + inv[i][1] * in[1] + inv[i][2] * in[2];
    return {out[0], out[1], out[2]};
}

}  // namespace

rgb Scene_To_Camera(const rgb& c, const colourMatrix& matrix) { return Camera_Values(c, inverseMatrix(matrix)); }

std::vector<double> Sample_Scene_Mosaic(uint32_t width, uint32_t height, const colourMatrix& matrix)
{
    const inverseMatrix inverse(matrix);
    std::vector<double> sites(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const rgb camera = Camera_Values(Sample_Scene(x + 0.5, y + 0.5, width, height), inverse);
            const bool evenRow = y % 2 == 0, evenColumn = x % 2 == 0;
            sites[static_cast<size_t>(y) * width + x] =
                evenRow && evenColumn ? camera.b : (!evenRow && !evenColumn ? camera.r : camera.g);
        }
    return sites;
}

namespace {

// Deterministic normal deviates: xorshift and Box-Muller.
class normalDeviates {
public:
    double Next()
    {
        // The shift leaves 53 bits, divided by 2^53. The added half keeps u1 above zero, where the
        // logarithm would be infinite.
        const double u1 = (static_cast<double>(Bits() >> 11) + 0.5) / 9007199254740992.0;
        const double u2 = static_cast<double>(Bits() >> 11) / 9007199254740992.0;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

private:
    uint64_t Bits()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // Must not be zero: the shifts and XORs would then return zero for ever.
    uint64_t state = 0x2545F4914F6CDD1Dull;
};

}  // namespace

std::vector<uint16_t> Sample_Scene_Sensor(uint32_t width, uint32_t height, int bits)
{
    // bits must be 12 to 16: fewer make the shift count negative, more overrun uint16_t. At 14
    // bits scale is 4, so read is 6 and gain 1.5.
    const double top = (1 << bits) - 1, black = top / 27, scale = static_cast<double>(1 << (bits - 12));
    const double read = 1.5 * scale, gain = 6.0 / scale;
    normalDeviates noise;
    std::vector<uint16_t> values;
    values.reserve(static_cast<size_t>(width) * height);
    for (double v : Sample_Scene_Mosaic(width, height)) {
        const double signal = std::min(1.0, std::max(0.0, v)) * (top - black);
        // At 12 bits a full signal of about 3943 gets noise of sqrt(2.25 + 657.2), about 25.7.
        const double noisy = black + signal + noise.Next() * std::sqrt(read * read + signal / gain);
        // Clamped again because the noise can push a value below zero or past top, which the cast
        // could not hold.
        values.push_back(static_cast<uint16_t>(std::lround(std::min(top, std::max(0.0, noisy)))));
    }
    return values;
}
