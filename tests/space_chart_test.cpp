// A chart of flat patches converted at 16 bits in each colour space: the
// Adobe RGB and ProPhoto pictures, brought back to sRGB through their
// embedded profiles with Little CMS, equal the sRGB picture within 0.5
// CIEDE2000 on every patch inside sRGB's gamut (measured on the patch
// centres, away from the demosaicing of the edges).

#include <gtest/gtest.h>

#include <algorithm>
#include <lcms2.h>
#include <string>
#include <vector>

#include "tests/support/nef_writer.h"
#include "tests/support/picture_readers.h"
#include "tests/support/run_process.h"

namespace {

constexpr int patchSites = 20;
constexpr int across = 6, down = 5;

// Camera values of the patches (12-bit red, green, blue sites): greys,
// pale and strong colours, some of them beyond sRGB once converted.
std::vector<std::vector<int>> Patch_Values()
{
    std::vector<std::vector<int>> patches;
    const int levels[] = {350, 900, 1500, 2100};
    for (int patch = 0; patch < across * down; ++patch) {
        const int r = levels[patch % 4], g = levels[(patch / 4) % 4], b = levels[(patch * 3 + 1) % 4];
        patches.push_back({r, g, b});
    }
    return patches;
}

std::string Chart_NEF()
{
    const std::vector<std::vector<int>> patches = Patch_Values();
    nefFixture fixture;
    fixture.width = across * patchSites;
    fixture.height = down * patchSites;
    // The writer's pattern: blue, green / green, red.
    for (int y = 0; y < down * patchSites; ++y)
        for (int x = 0; x < across * patchSites; ++x) {
            const std::vector<int>& patch = patches[static_cast<std::size_t>(y / patchSites * across + x / patchSites)];
            const int colour = y % 2 == 0 ? (x % 2 == 0 ? 2 : 1) : (x % 2 == 0 ? 1 : 0);
            fixture.samples.push_back(static_cast<uint16_t>(patch[static_cast<std::size_t>(colour)]));
        }
    return Build_NEF(fixture);
}

// The mean of a 6 x 6 square at a patch's centre, each channel 0 to 1.
std::vector<double> Patch_Centre(const tiffRead& picture, int patch)
{
    // The default window starts two sites into the raw image.
    const int cx = patch % across * patchSites + patchSites / 2 - 2;
    const int cy = patch / across * patchSites + patchSites / 2 - 2;
    std::vector<double> mean(3, 0.0);
    for (int y = cy - 3; y < cy + 3; ++y)
        for (int x = cx - 3; x < cx + 3; ++x)
            for (int k = 0; k < 3; ++k)
                mean[static_cast<std::size_t>(k)] +=
                    picture.values[(static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(x)) * 3 +
                                   static_cast<std::size_t>(k)] /
                    65535.0 / 36.0;
    return mean;
}

cmsHPROFILE Open(const std::vector<unsigned char>& bytes)
{
    return cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
}

TEST(SpaceChart, WideSpacesComeBackToTheSRGBPictureWithinHalfADeltaE2000)
{
    const std::string dir = Make_Temp_Dir();
    Write_File(dir + "/chart.nef", Chart_NEF());
    std::vector<tiffRead> pictures;
    for (const char* space : {"srgb", "adobe", "prophoto"}) {
        const std::string name = dir + "/" + space + ".tif";
        const processResult run = Run_Kelvo(
            {"--bits=16", std::string("--space=") + space, "--outfile=" + name, "--scale=1.3", dir + "/chart.nef"});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        pictures.push_back(Read_TIFF(name));
        ASSERT_TRUE(pictures.back().ok && pictures.back().hasProfile) << space;
    }
    cmsHPROFILE srgb = Open(pictures[0].profile);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM srgbToLab =
        cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(srgbToLab, nullptr);
    for (std::size_t wide = 1; wide < 3; ++wide) {
        cmsHPROFILE profile = Open(pictures[wide].profile);
        cmsHTRANSFORM back = cmsCreateTransform(profile, TYPE_RGB_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                                cmsFLAGS_NOOPTIMIZE);
        ASSERT_NE(back, nullptr);
        int inside = 0;
        double worst = 0;
        for (int patch = 0; patch < across * down; ++patch) {
            const std::vector<double> reference = Patch_Centre(pictures[0], patch);
            // Inside the gamut: no channel of the sRGB picture clipped.
            bool within = true;
            for (double v : reference)
                within = within && v > 0.02 && v < 0.98;
            if (!within)
                continue;
            ++inside;
            const std::vector<double> wideValues = Patch_Centre(pictures[wide], patch);
            double inSRGB[3];
            cmsDoTransform(back, wideValues.data(), inSRGB, 1);
            cmsCIELab expected, got;
            cmsDoTransform(srgbToLab, reference.data(), &expected, 1);
            cmsDoTransform(srgbToLab, inSRGB, &got, 1);
            const double difference = cmsCIE2000DeltaE(&expected, &got, 1, 1, 1);
            worst = std::max(worst, difference);
            EXPECT_LT(difference, 0.5) << (wide == 1 ? "adobe" : "prophoto") << " patch " << patch;
        }
        // The chart has enough colours inside sRGB to say something.
        EXPECT_GE(inside, 12) << "patches inside sRGB";
        cmsDeleteTransform(back);
        cmsCloseProfile(profile);
        RecordProperty(wide == 1 ? "adobeWorst" : "prophotoWorst", std::to_string(worst));
    }
    cmsDeleteTransform(srgbToLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
}

}  // namespace
