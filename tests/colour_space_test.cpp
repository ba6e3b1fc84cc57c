// The colour spaces and their profiles. The matrices from linear sRGB are
// held against Little CMS's own transform between linear profiles of the
// two spaces (an independent derivation from the same primaries and
// whites) and against the whites they must keep; each picture profile is
// read back with Little CMS and checked by transforming known colours:
// the space's white and primaries to XYZ, derived here again from the
// chromaticities, and a mid-grey through the curve.

#include <gtest/gtest.h>

#include <cmath>
#include <lcms2.h>
#include <string>
#include <vector>

#include "core/colour_space.h"
#include "output/icc_profile.h"
#include "tone/space_matrix.h"

namespace {

// sRGB is in the list too, so the loops below also cover the case where source and target
// primaries are the same.
const colourSpace Spaces[] = {colourSpace::sRGB, colourSpace::adobe, colourSpace::proPhoto};

// Builds an in-memory RGB profile whose channel values are already linear light, so a transform
// between two of these shows the change of primaries and white without a curve. The caller owns
// the handle and must close it.
cmsHPROFILE Linear_Profile(const spaceDefinition& space)
{
    // The third number is the luminance Y. It is 1.0 here and for the primaries because the
    // chromaticity x, y is what defines the space.
    const cmsCIExyY white{space.white.x, space.white.y, 1.0};
    const cmsCIExyYTRIPLE primaries{
        {space.red.x, space.red.y, 1.0}, {space.green.x, space.green.y, 1.0}, {space.blue.x, space.blue.y, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    // The three channels point at one curve object. It is therefore freed once, after the profile
    // has been created with its own copies.
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(linear);
    return profile;
}

// Column k of the linear transform between two profiles: where (1, 0, 0)
// and the others go.
colourMatrix Transform_Matrix(cmsHPROFILE from, cmsHPROFILE to, cmsUInt32Number outputFormat = TYPE_RGB_DBL)
{
    // Relative colorimetric intent maps the source white to the target white, which is the
    // adaptation the tested matrices must contain. The no-optimize flag keeps Little CMS from
    // replacing the stages with a precalculated approximation.
    cmsHTRANSFORM transform =
        cmsCreateTransform(from, TYPE_RGB_DBL, to, outputFormat, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    colourMatrix m{};
    for (int k = 0; k < 3; ++k) {
        double in[3] = {0, 0, 0};
        // Since the transform is linear, a unit input reads off one column: for k = 1 the input
        // (0, 1, 0) fills m[0][1], m[1][1] and m[2][1].
        in[k] = 1.0;
        double out[3];
        cmsDoTransform(transform, in, out, 1);
        for (int i = 0; i < 3; ++i)
            m.m[i][k] = out[i];
    }
    cmsDeleteTransform(transform);
    return m;
}

// Two separate checks: the entries against Little CMS within 2e-5, as the two derivations round
// differently, and the row sums within 1e-12. A row sum is that row's result for the input (1, 1,
// 1), so it depends on the matrix alone and can be held much tighter.
TEST(SpaceMatrix, EqualsLittleCmsBetweenLinearProfilesAndKeepsWhite)
{
    cmsHPROFILE srgb = Linear_Profile(SRGB_Space);
    for (colourSpace space : Spaces) {
        cmsHPROFILE target = Linear_Profile(Space_Definition(space));
        const colourMatrix expected = Transform_Matrix(srgb, target);
        const colourMatrix matrix = Space_From_SRGB(space);
        for (int i = 0; i < 3; ++i) {
            double row = 0;
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(matrix.m[i][j], expected.m[i][j], 2e-5) << Space_Definition(space).name << i << j;
                row += matrix.m[i][j];
            }
            // White (1, 1, 1) stays white: the whites are adapted.
            EXPECT_NEAR(row, 1.0, 1e-12) << Space_Definition(space).name << " row " << i;
        }
        cmsCloseProfile(target);
    }
    // The sRGB profile is the source for every pass of the loop, so it is closed after the last
    // one.
    cmsCloseProfile(srgb);
    // sRGB's own is the identity.
    const colourMatrix identity = Space_From_SRGB(colourSpace::sRGB);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(identity.m[i][j], i == j ? 1.0 : 0.0, 1e-15);
}

TEST(SpaceMatrix, CameraMatrixIsMultipliedOnceAndKeptAsItIsForSRGB)
{
    const colourMatrix camera{
        {{1.0428413, -0.3416602, 0.0509819}, {-0.1237831, 1.2423621, -0.3368242}, {-0.0078414, -0.3630551, 1.1382747}}};
    // Compared exactly, not within a tolerance: the identity above is checked to 1e-15 only, and a
    // product with such a matrix could change the last bits of the camera values.
    const colourMatrix same = Camera_To_Space(colourSpace::sRGB, camera);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(same.m[i][j], camera.m[i][j]);
    for (colourSpace space : {colourSpace::adobe, colourSpace::proPhoto}) {
        const colourMatrix s = Space_From_SRGB(space);
        const colourMatrix product = Camera_To_Space(space, camera);
        // The expected sum is exact as well, so its grouping matters: the first two products are
        // added, then the third. Floating-point addition is not associative, and another order in
        // the tested code could differ in the last bit.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(product.m[i][j],
                          (s.m[i][0] * camera.m[0][j] + s.m[i][1] * camera.m[1][j]) + s.m[i][2] * camera.m[2][j]);
    }
}

// XYZ (Y of white 1) of a space's primaries, by Cramer's rule.
void Primaries_XYZ(const spaceDefinition& space, double xyz[3][3])
{
    // The order red, green, blue fixes the columns of the result; the test below relies on it when
    // it pairs column k with channel k.
    const chromaticity c[3] = {space.red, space.green, space.blue};
    double p[3][3];
    // Column k is the primary scaled to Y = 1: X = x / y and Z = (1 - x - y) / y, so y must not be
    // zero. For x = 0.64, y = 0.33 this gives X about 1.939 and Z about 0.0909.
    for (int k = 0; k < 3; ++k) {
        p[0][k] = c[k].x / c[k].y;
        p[1][k] = 1.0;
        p[2][k] = (1 - c[k].x - c[k].y) / c[k].y;
    }
    const double w[3] = {space.white.x / space.white.y, 1.0, (1 - space.white.x - space.white.y) / space.white.y};
    auto det = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
            m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    // The determinant is zero when the three primaries lie on one line in the chromaticity plane,
    // so they must span a real triangle.
    const double d = det(p);
    // Solves for how much of each unscaled primary is needed to make white. For primary k, column
    // k is replaced with the white and the ratio of determinants is its share. As the middle row
    // of p is all ones, the share is also the primary's Y, and the three scaled columns add up to
    // the white.
    for (int k = 0; k < 3; ++k) {
        double q[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                q[i][j] = j == k ? w[i] : p[i][j];
        const double share = det(q) / d;
        for (int i = 0; i < 3; ++i)
            xyz[i][k] = p[i][k] * share;
    }
}

// XYZ from the white of `from` to D50 (Little CMS's connection space)
// with the Bradford matrix.
void To_D50(chromaticity from, const double in[3], double out[3])
{
    const double b[3][3] = {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    const double bi[3][3] = {
        {0.9869929, -0.1470543, 0.1599627}, {0.4323053, 0.5183603, 0.0492912}, {-0.0085287, 0.0400428, 0.9684867}};
    // The white must be scaled to Y = 1 like the D50 values below, or the ratios would change the
    // brightness as well as the colour.
    const double source[3] = {from.x / from.y, 1.0, (1 - from.x - from.y) / from.y};
    const double d50[3] = {0.9642, 1.0, 0.8249};
    double cone[3], coneSource[3], coneTarget[3];
    for (int i = 0; i < 3; ++i) {
        cone[i] = b[i][0] * in[0] + b[i][1] * in[1] + b[i][2] * in[2];
        coneSource[i] = b[i][0] * source[0] + b[i][1] * source[1] + b[i][2] * source[2];
        coneTarget[i] = b[i][0] * d50[0] + b[i][1] * d50[1] + b[i][2] * d50[2];
    }
    // Each cone response is scaled by target over source. An input equal to the source white
    // therefore becomes the D50 response, and the inverse matrix turns that back into D50 to
    // within the rounding of its printed digits.
    for (int i = 0; i < 3; ++i)
        cone[i] *= coneTarget[i] / coneSource[i];
    for (int i = 0; i < 3; ++i)
        out[i] = bi[i][0] * cone[0] + bi[i][1] * cone[1] + bi[i][2] * cone[2];
}

std::string Description(cmsHPROFILE profile)
{
    // Zeroed first, so the result is an empty string when the profile yields no description.
    char text[256] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    return text;
}

// Runs over each space with both curves. The tags are read first, then colours are sent through
// the profile, so a profile with the right labels but wrong numbers still fails.
TEST(PictureProfile, DescribesTheSpaceAndTheCurve)
{
    for (colourSpace space : Spaces) {
        const spaceDefinition& definition = Space_Definition(space);
        for (bool gamma : {true, false}) {
            const std::vector<unsigned char> bytes = Picture_Profile(space, gamma);
            EXPECT_EQ(bytes, Picture_Profile(space, gamma)) << "the same bytes every time";
            cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
            ASSERT_NE(profile, nullptr);
            EXPECT_GE(cmsGetProfileVersion(profile), 4.0);
            EXPECT_LT(cmsGetProfileVersion(profile), 5.0);
            EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
            EXPECT_EQ(Description(profile),
                      std::string("kelvo ") + definition.name + " primaries, " +
                          (gamma ? "BT.709 curve" : "linear curve"));
            EXPECT_EQ(Profile_Description(space, gamma), Description(profile));

            // Each channel's curve is the parametric function asked for.
            for (cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
                // The curve belongs to the profile: it is not freed here and must not be used
                // after the profile is closed.
                const cmsToneCurve* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, tag));
                ASSERT_NE(curve, nullptr);
                const cmsInt32Number type = cmsGetToneCurveParametricType(curve);
                const cmsFloat64Number* parameters = cmsGetToneCurveParams(curve);
                ASSERT_NE(parameters, nullptr);
                if (gamma) {
                    EXPECT_EQ(type, 4);
                    // Order of the parameters g, a, b, c, d: the value is (a * x + b)^g from d
                    // upwards and c * x below it. At the joint 0.081 both pieces give about 0.018.
                    const double expected[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
                    // As stored: 16.16 fixed point.
                    for (int i = 0; i < 5; ++i)
                        EXPECT_NEAR(parameters[i], expected[i], 1.0 / 65536) << i;
                } else {
                    // Type 1 is a plain power, so an exponent of 1 is the linear curve.
                    EXPECT_EQ(type, 1);
                    EXPECT_NEAR(parameters[0], 1.0, 1.0 / 65536);
                }
            }

            // White, primaries and a mid-grey to XYZ (D50, relative).
            cmsHPROFILE xyzProfile = cmsCreateXYZProfile();
            // The intent puts the profile's white at D50, which is why the expected values go
            // through To_D50 before they are compared.
            cmsHTRANSFORM toXYZ = cmsCreateTransform(profile, TYPE_RGB_DBL, xyzProfile, TYPE_XYZ_DBL,
                                                     INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
            ASSERT_NE(toXYZ, nullptr);
            double primaries[3][3];
            Primaries_XYZ(definition, primaries);
            // k = 0 to 2 are the primaries and 3 is white. Their channels are 0 or 1, which both
            // curves leave unchanged, so the same expected values serve for gamma and linear
            // profiles.
            for (int k = 0; k < 4; ++k) {
                double rgb[3] = {k == 0 || k == 3 ? 1.0 : 0.0, k == 1 || k == 3 ? 1.0 : 0.0,
                                 k == 2 || k == 3 ? 1.0 : 0.0};
                double source[3];
                // White is the sum of the three primary columns, since light adds.
                for (int i = 0; i < 3; ++i)
                    source[i] = k < 3 ? primaries[i][k] : primaries[i][0] + primaries[i][1] + primaries[i][2];
                double expected[3];
                To_D50(definition.white, source, expected);
                cmsCIEXYZ got;
                cmsDoTransform(toXYZ, rgb, &got, 1);
                EXPECT_NEAR(got.X, expected[0], 2e-3) << definition.name << " colour " << k;
                EXPECT_NEAR(got.Y, expected[1], 2e-3) << definition.name << " colour " << k;
                EXPECT_NEAR(got.Z, expected[2], 2e-3) << definition.name << " colour " << k;
            }
            // The encoded 0.5 stands for the linear value whose BT.709
            // curve is 0.5: ((0.5 + 0.099) / 1.099)^(1 / 0.45), about
            // 0.2597; 0.04 is on the straight part (0.04 / 4.5).
            for (double encoded : {0.5, 0.04}) {
                // With equal channels Y is the linear value itself, because the Y shares of the
                // primaries add up to 1. That lets one number test the curve without the
                // primaries.
                double grey[3] = {encoded, encoded, encoded};
                cmsCIEXYZ got;
                cmsDoTransform(toXYZ, grey, &got, 1);
                // The linear profile must return the encoded value unchanged. Otherwise the branch
                // at 0.081 matches the last curve parameter above: 0.04 gives about 0.0089 by the
                // straight part.
                const double linear = !gamma ? encoded
                    : encoded < 0.081        ? encoded / 4.5
                                             : std::pow((encoded + 0.099) / 1.099, 1 / 0.45);
                EXPECT_NEAR(got.Y, linear, 1e-3) << definition.name << " grey " << encoded;
            }
            cmsDeleteTransform(toXYZ);
            cmsCloseProfile(xyzProfile);
            cmsCloseProfile(profile);
        }
    }
}

}  // namespace
