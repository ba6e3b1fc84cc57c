/*
 * Builds an ICC profile in memory with Little CMS from a space's chromaticities and one tone curve
 * shared by the three channels, then blanks the creation date. The library's objects are released
 * before the result is judged, and a step that fails ends in Fail.
 */
#include "output/icc_profile.h"

#include <cstring>
#include <lcms2.h>

#include "core/fail.h"

std::string Profile_Description(colourSpace space, bool gammaCurve)
{
    return std::string("kelvo ") + Space_Definition(space).name + " primaries, " +
        (gammaCurve ? "BT.709 curve" : "linear curve");
}

std::vector<unsigned char> Picture_Profile(colourSpace space, bool gammaCurve)
{
    const spaceDefinition& definition = Space_Definition(space);
    const cmsCIExyY white{definition.white.x, definition.white.y, 1.0};
    const cmsCIExyYTRIPLE primaries{{definition.red.x, definition.red.y, 1.0},
                                    {definition.green.x, definition.green.y, 1.0},
                                    {definition.blue.x, definition.blue.y, 1.0}};
    // Y = (a X + b)^g from d up, Y = c X below it: the BT.709 curve's
    // inverse on the encoded values. The linear curve is g = 1.
    const cmsFloat64Number bt709[5] = {1.0 / 0.45, 1.0 / 1.099, 0.099 / 1.099, 1.0 / 4.5, 0.081};
    const cmsFloat64Number linear[1] = {1.0};
    // Little CMS numbers parametric curves from 1, so its type 4 is ICC function 3. The two pieces
    // meet at d: 0.081 / 4.5 = 0.018, and ((0.081 + 0.099) / 1.099)^(1 / 0.45) is about 0.018 too.
    cmsToneCurve* curve =
        gammaCurve ? cmsBuildParametricToneCurve(nullptr, 4, bt709) : cmsBuildParametricToneCurve(nullptr, 1, linear);
    if (curve == nullptr)
        Fail("Unable to build the colour profile");
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // The profile holds its own copy of the curve, so it is freed here, ahead of the null check,
    // on both paths.
    cmsFreeToneCurve(curve);
    if (profile == nullptr)
        Fail("Unable to build the colour profile");
    // Set before the texts are written, because Little CMS chooses a tag's type by the profile
    // version.
    cmsSetProfileVersion(profile, 4.3);

    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLU* copyright = cmsMLUalloc(nullptr, 1);
    const std::string text = Profile_Description(space, gammaCurve);
    // The chain stops at the first failure, so no text is set on a null object.
    const bool written = description != nullptr && copyright != nullptr &&
        cmsMLUsetASCII(description, "en", "US", text.c_str()) &&
        cmsMLUsetASCII(copyright, "en", "US", "No copyright, use freely") &&
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, description) &&
        cmsWriteTag(profile, cmsSigCopyrightTag, copyright);
    cmsMLUfree(description);
    cmsMLUfree(copyright);

    cmsUInt32Number size = 0;
    std::vector<unsigned char> bytes;
    // The first call, without a buffer, only reports the size; the second fills the bytes. A
    // failure leaves them empty for the length check below.
    if (written && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    cmsCloseProfile(profile);
    // An ICC header takes 128 bytes, so past this check the date field is sure to exist.
    if (bytes.size() < 128)
        Fail("Unable to build the colour profile");
    // The header's creation date (12 bytes at 24) would differ from run
    // to run; the profile ID, left zero, covers nothing else.
    std::memset(bytes.data() + 24, 0, 12);
    return bytes;
}
