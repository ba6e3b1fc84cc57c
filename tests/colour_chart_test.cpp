// A colour chart as later bodies' sensors record it, through whole
// conversions: with each body's own matrix the patches come out as they
// were (CIEDE2000 differences below what the eye tells apart side by
// side), where the D1 family's matrix left visible errors.
//
// The chart: 24 flat patches of known linear sRGB values, recorded as a
// body's sensor would record them under D65 light: camera values = the
// body's XYZ (D65) -> camera matrix (its published measurement, from the
// shared camera-colour table) times the patch's XYZ, and the white
// balance the camera would record for that light in the maker note (the
// green over the red and blue responses to white). Converted without the
// gamma curve, the picture is linear light, measured patch by patch after
// one exposure factor for the whole chart.

#include "tests/support/maker_note_writer.h"
#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

struct lab {
    double L, a, b;
};

double Degrees(double radians) { return radians * 180.0 / pi; }
double Radians(double degrees) { return degrees * pi / 180.0; }

// CIEDE2000 colour difference (kL = kC = kH = 1), as Sharma, Wu and Dalal
// (2005) set it out, their notes on the hue angles and their mean
// included.
double Delta_E_2000(const lab& one, const lab& two)
{
    const double c1 = std::hypot(one.a, one.b), c2 = std::hypot(two.a, two.b);
    const double cMean7 = std::pow((c1 + c2) / 2, 7);
    const double g = 0.5 * (1 - std::sqrt(cMean7 / (cMean7 + std::pow(25.0, 7))));
    const double a1 = (1 + g) * one.a, a2 = (1 + g) * two.a;
    const double c1p = std::hypot(a1, one.b), c2p = std::hypot(a2, two.b);
    auto hue = [](double b, double a) {
        if (a == 0 && b == 0)
            return 0.0;
        const double h = Degrees(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(one.b, a1), h2 = hue(two.b, a2);

    const double dL = two.L - one.L;
    const double dC = c2p - c1p;
    double dh = 0;
    if (c1p * c2p != 0) {
        dh = h2 - h1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    const double dH = 2 * std::sqrt(c1p * c2p) * std::sin(Radians(dh / 2));

    const double lMean = (one.L + two.L) / 2;
    const double cMean = (c1p + c2p) / 2;
    double hMean = h1 + h2;
    if (c1p * c2p != 0) {
        if (std::fabs(h1 - h2) <= 180)
            hMean = (h1 + h2) / 2;
        else if (h1 + h2 < 360)
            hMean = (h1 + h2 + 360) / 2;
        else
            hMean = (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos(Radians(hMean - 30)) + 0.24 * std::cos(Radians(2 * hMean)) +
        0.32 * std::cos(Radians(3 * hMean + 6)) - 0.20 * std::cos(Radians(4 * hMean - 63));
    const double dTheta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
    const double rC = 2 * std::sqrt(std::pow(cMean, 7) / (std::pow(cMean, 7) + std::pow(25.0, 7)));
    const double sL = 1 + 0.015 * std::pow(lMean - 50, 2) / std::sqrt(20 + std::pow(lMean - 50, 2));
    const double sC = 1 + 0.045 * cMean;
    const double sH = 1 + 0.015 * cMean * t;
    const double rT = -std::sin(Radians(2 * dTheta)) * rC;
    const double l = dL / sL, c = dC / sC, h = dH / sH;
    return std::sqrt(l * l + c * c + h * h + rT * c * h);
}

TEST(DeltaE2000, GivesThePublishedDifferencesOfTheTestPairs)
{
    // The 34 pairs of Sharma, Wu and Dalal (2005), Table 1: L*a*b* of each
    // sample and the difference to four decimals.
    struct pair {
        lab one, two;
        double difference;
    };
    const pair pairs[] = {
        {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
        {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
        {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
        {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
        {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
        {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
        {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
        {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
        {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
        {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
        {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
        {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
        {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
        {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
        {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
        {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
        {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    int number = 0;
    for (const pair& p : pairs) {
        ++number;
        EXPECT_NEAR(Delta_E_2000(p.one, p.two), p.difference, 0.00005) << "pair " << number;
        EXPECT_NEAR(Delta_E_2000(p.two, p.one), p.difference, 0.00005) << "pair " << number << ", swapped";
    }
}

// Linear sRGB -> XYZ (D65), the matrix the camera-colour table's
// matrices were derived with.
const double xyzFromRgb[3][3] = {
    {0.412453, 0.357580, 0.180423}, {0.212671, 0.715160, 0.072169}, {0.019334, 0.119193, 0.950227}};

struct triple {
    double v[3];
};

triple Times(const double m[3][3], const triple& x)
{
    triple out{};
    for (int i = 0; i < 3; ++i)
        out.v[i] = m[i][0] * x.v[0] + m[i][1] * x.v[1] + m[i][2] * x.v[2];
    return out;
}

lab Lab_Of_Linear_Rgb(const triple& rgb)
{
    const triple xyz = Times(xyzFromRgb, rgb);
    const triple white = Times(xyzFromRgb, triple{{1, 1, 1}});
    auto f = [](double t) {
        const double delta = 6.0 / 29;
        return t > delta * delta * delta ? std::cbrt(t) : t / (3 * delta * delta) + 4.0 / 29;
    };
    const double fx = f(xyz.v[0] / white.v[0]), fy = f(xyz.v[1] / white.v[1]), fz = f(xyz.v[2] / white.v[2]);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// The chart's patches as 8-bit sRGB (skin tones, foliage, sky, primaries,
// secondaries and a grey scale), 6 across and 4 down.
const int patchColours[24][3] = {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52},
};

triple Patch_Linear(int patch)
{
    triple rgb{};
    for (int k = 0; k < 3; ++k) {
        const double v = patchColours[patch][k] / 255.0;
        rgb.v[k] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    return rgb;
}

constexpr int patchSites = 24;  // each patch is 24 x 24 sites
constexpr int chartWidth = 6 * patchSites, chartHeight = 4 * patchSites;

// The published XYZ (D65) -> camera matrices of the shared table, by body.
std::map<std::string, std::vector<double>> Camera_Measurements()
{
    std::map<std::string, std::vector<double>> bodies;
    std::ifstream in(std::string(KELVO_SHARED_DIR) + "/camera-colour/matrices.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream columns(line);
        std::string body, toSrgb, fromXyz;
        std::getline(columns, body, '\t');
        std::getline(columns, toSrgb, '\t');
        std::getline(columns, fromXyz, '\t');
        std::istringstream numbers(fromXyz);
        std::vector<double> matrix;
        double value;
        while (numbers >> value)
            matrix.push_back(value / 10000);
        bodies[body] = matrix;
    }
    return bodies;
}

// The chart as a 12-bit file of the body, with the white balance its
// camera would record under D65 in the maker note (rationals over 2^20).
// The brightest value, balanced or not, is 3800 of 4095; no black level.
std::string Chart_File(const std::vector<double>& cameraFromXyz, const std::string& model)
{
    double cam[3][3];
    for (int i = 0; i < 9; ++i)
        cam[i / 3][i % 3] = cameraFromXyz[static_cast<std::size_t>(i)];
    const triple white = Times(cam, Times(xyzFromRgb, triple{{1, 1, 1}}));
    const double balance[3] = {white.v[1] / white.v[0], 1.0, white.v[1] / white.v[2]};
    std::vector<triple> recorded;
    double brightest = 0;
    for (int patch = 0; patch < 24; ++patch) {
        const triple camera = Times(cam, Times(xyzFromRgb, Patch_Linear(patch)));
        recorded.push_back(camera);
        for (int k = 0; k < 3; ++k)
            brightest = std::max({brightest, camera.v[k], camera.v[k] * balance[k]});
    }
    const double toNumbers = 3800 / brightest;

    nefFixture fixture;
    fixture.width = chartWidth;
    fixture.height = chartHeight;
    fixture.model = model;
    // The writer's pattern: blue, green / green, red.
    for (int y = 0; y < chartHeight; ++y)
        for (int x = 0; x < chartWidth; ++x) {
            const triple& camera = recorded[static_cast<std::size_t>(y / patchSites * 6 + x / patchSites)];
            const int colour = y % 2 == 0 ? (x % 2 == 0 ? 2 : 1) : (x % 2 == 0 ? 1 : 0);
            const double number = std::round(camera.v[colour] * toNumbers);
            fixture.samples.push_back(static_cast<uint16_t>(std::min(4095.0, std::max(0.0, number))));
        }
    const double denominator = 1 << 20;
    makerNoteFixture note;
    note.directories = {{White_Balance_Entry(
        static_cast<uint32_t>(std::lround(balance[0] * denominator)), static_cast<uint32_t>(denominator),
        static_cast<uint32_t>(std::lround(balance[2] * denominator)), static_cast<uint32_t>(denominator))}};
    nefBuild build = Make_NEF(fixture);
    Add_Maker_Note(build.tiff, build.firstDirectory, note);
    return build.Build();
}

struct chartError {
    double mean = 0;
    double worst = 0;
    int worstPatch = -1;
};

// Converts the chart without the gamma curve and compares each patch's
// mean (away from its edges) with its linear sRGB value, after the one
// exposure factor that fits all patches best (least squares).
chartError Measure(const std::string& bytes)
{
    const std::string dir = Make_Temp_Dir();
    Write_File(dir + "/chart.nef", bytes);
    const processResult run =
        Run_Kelvo({"--gc=no", "--scale=1.2", "--outfile=" + dir + "/chart.ppm", dir + "/chart.nef"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::string ppm = Read_File(dir + "/chart.ppm");
    std::istringstream header(ppm);
    std::string magic;
    int width = 0, height = 0, top = 0;
    header >> magic >> width >> height >> top;
    EXPECT_EQ(magic, "P6");
    const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
    EXPECT_EQ(ppm.size(), start + std::size_t(3) * width * height);
    if (ppm.size() != start + std::size_t(3) * width * height)
        return {};
    // The window leaves a border of about two sites: 7 pixels off each
    // patch edge are well inside it.
    const int offset = (chartWidth - width) / 2, margin = 7;
    std::vector<triple> measured(24);
    for (int patch = 0; patch < 24; ++patch) {
        const int left = patch % 6 * patchSites - offset, upper = patch / 6 * patchSites - offset;
        double sums[3] = {0, 0, 0};
        int count = 0;
        for (int y = upper + margin; y < upper + patchSites - margin; ++y)
            for (int x = left + margin; x < left + patchSites - margin; ++x) {
                for (int k = 0; k < 3; ++k) {
                    const unsigned char byte =
                        static_cast<unsigned char>(ppm[start + 3 * (std::size_t(y) * width + x) + k]);
                    EXPECT_LT(byte, 255) << "clipped in patch " << patch;
                    sums[k] += byte / 255.0;
                }
                ++count;
            }
        for (int k = 0; k < 3; ++k)
            measured[static_cast<std::size_t>(patch)].v[k] = sums[k] / count;
    }
    double cross = 0, square = 0;
    for (int patch = 0; patch < 24; ++patch)
        for (int k = 0; k < 3; ++k) {
            cross += measured[static_cast<std::size_t>(patch)].v[k] * Patch_Linear(patch).v[k];
            square += measured[static_cast<std::size_t>(patch)].v[k] * measured[static_cast<std::size_t>(patch)].v[k];
        }
    const double exposure = cross / square;
    chartError error;
    for (int patch = 0; patch < 24; ++patch) {
        triple exposed = measured[static_cast<std::size_t>(patch)];
        for (double& v : exposed.v)
            v *= exposure;
        const double difference = Delta_E_2000(Lab_Of_Linear_Rgb(Patch_Linear(patch)), Lab_Of_Linear_Rgb(exposed));
        error.mean += difference / 24;
        if (difference > error.worst) {
            error.worst = difference;
            error.worstPatch = patch;
        }
    }
    return error;
}

// The Model a body's files carry.
std::string Model_Of(const std::string& body)
{
    if (body.compare(0, 8, "Coolpix ") == 0)
        return "COOLPIX " + body.substr(8);
    if (body[0] == 'E')
        return body;
    return "NIKON " + body;
}

TEST(ColourChart, EachBodysMatrixGivesThePatchesBack)
{
    const std::map<std::string, std::vector<double>> bodies = Camera_Measurements();
    if (bodies.empty())
        GTEST_SKIP() << "no camera-colour table in " << KELVO_SHARED_DIR;
    ASSERT_EQ(bodies.size(), 88u);
    for (const auto& body : bodies) {
        SCOPED_TRACE(body.first);
        ASSERT_EQ(body.second.size(), 9u);
        const chartError error = Measure(Chart_File(body.second, Model_Of(body.first)));
        EXPECT_LE(error.mean, 1.0);
        EXPECT_LE(error.worst, 2.5) << "patch " << error.worstPatch;
    }
}

TEST(ColourChart, TheD1FamilysMatrixMissesLaterBodiesColours)
{
    // The same files under a Model of no row: white-balanced, but through
    // the D1 family's matrix, as every body was converted before (a mean
    // of 2.4 to 4.2 and a worst patch of 4.1 to 9.6 for these six).
    const std::map<std::string, std::vector<double>> bodies = Camera_Measurements();
    if (bodies.empty())
        GTEST_SKIP() << "no camera-colour table in " << KELVO_SHARED_DIR;
    for (const char* body : {"D850", "Z 6", "D3X", "D70s", "1 J1", "Coolpix P7000"}) {
        SCOPED_TRACE(body);
        ASSERT_EQ(bodies.count(body), 1u);
        const chartError d1 = Measure(Chart_File(bodies.at(body), "NIKON Z 6_3"));
        EXPECT_GE(d1.mean, 2.0);
        EXPECT_GE(d1.worst, 4.0);
    }
}

}  // namespace
