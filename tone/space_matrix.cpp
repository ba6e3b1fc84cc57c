/*
 * Derives 3x3 matrices between linear colour spaces from the chromaticities of their primaries and
 * whites. Each space gets a matrix to XYZ; a conversion chains the sRGB one, a white adaptation if
 * the whites differ, and the inverse of the target's. Vectors are columns, so in a product the
 * right-hand matrix acts first. The functions keep no state and return new matrices.
 */
#include "tone/space_matrix.h"

namespace {

struct vector3 {
    double v[3];
};

vector3 Apply(const colourMatrix& m, const vector3& x)
{
    vector3 out{};
    for (int i = 0; i < 3; ++i)
        out.v[i] = (m.m[i][0] * x.v[0] + m.m[i][1] * x.v[1]) + m.m[i][2] * x.v[2];
    return out;
}

// XYZ of a chromaticity at Y = 1.
vector3 White_XYZ(chromaticity c) { return vector3{{c.x / c.y, 1.0, (1.0 - c.x - c.y) / c.y}}; }

// The Bradford cone response matrix.
constexpr colourMatrix Bradford{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};

bool Same_White(chromaticity a, chromaticity b) { return a.x == b.x && a.y == b.y; }

}  // namespace

// The result applies b first, then a, so swapping the arguments gives a different conversion. The
// brackets fix the order of summation and with it the last bits of each element.
colourMatrix Matrix_Product(const colourMatrix& a, const colourMatrix& b)
{
    colourMatrix out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = (a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j]) + a.m[i][2] * b.m[2][j];
    return out;
}

// The determinant must not be zero, since each element is divided by it.
colourMatrix Matrix_Inverse(const colourMatrix& m)
{
    // The adjugate over the determinant.
    const auto& a = m.m;
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    // Expanded along the first row, reusing the three cofactors that also form the first column of
    // the inverse.
    const double determinant = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    colourMatrix out{};
    out.m[0][0] = c00 / determinant;
    out.m[1][0] = c01 / determinant;
    out.m[2][0] = c02 / determinant;
    out.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / determinant;
    out.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / determinant;
    out.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / determinant;
    out.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / determinant;
    out.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / determinant;
    out.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / determinant;
    return out;
}

colourMatrix Primaries_To_XYZ(const spaceDefinition& space)
{
    const chromaticity primaries[3] = {space.red, space.green, space.blue};
    colourMatrix unscaled{};
    for (int k = 0; k < 3; ++k) {
        // A chromaticity fixes a primary's direction but not its strength, so each starts at Y =
        // 1: x = 0.64, y = 0.33 gives about (1.939, 1, 0.091). Its y must not be zero.
        const vector3 xyz = White_XYZ(primaries[k]);
        for (int i = 0; i < 3; ++i)
            unscaled.m[i][k] = xyz.v[i];
    }
    // Each primary's share of the white.
    const vector3 share = Apply(Matrix_Inverse(unscaled), White_XYZ(space.white));
    // Scaling column k by share k makes the columns add up to the white, which is what (1, 1, 1)
    // has to map to.
    colourMatrix out = unscaled;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            out.m[i][k] = unscaled.m[i][k] * share.v[k];
    return out;
}

colourMatrix Bradford_Adaptation(chromaticity from, chromaticity to)
{
    const vector3 source = Apply(Bradford, White_XYZ(from));
    const vector3 target = Apply(Bradford, White_XYZ(to));
    // A diagonal matrix: each cone response is scaled by itself, so the source white lands exactly
    // on the target white, up to rounding.
    colourMatrix gains{};
    for (int i = 0; i < 3; ++i)
        gains.m[i][i] = target.v[i] / source.v[i];
    // Read from right to left: into cone responses, scale, back to XYZ.
    return Matrix_Product(Matrix_Inverse(Bradford), Matrix_Product(gains, Bradford));
}

colourMatrix Space_From_SRGB(colourSpace space)
{
    const spaceDefinition& target = Space_Definition(space);
    colourMatrix toXYZ = Primaries_To_XYZ(SRGB_Space);
    // With equal whites the gains would all be 1, and the step would add nothing but rounding.
    if (!Same_White(SRGB_Space.white, target.white))
        toXYZ = Matrix_Product(Bradford_Adaptation(SRGB_Space.white, target.white), toXYZ);
    return Matrix_Product(Matrix_Inverse(Primaries_To_XYZ(target)), toXYZ);
}

colourMatrix Camera_To_Space(colourSpace space, const colourMatrix& camera)
{
    // Computing the sRGB case would multiply a matrix by its own inverse, which rounding can leave
    // slightly off the identity.
    if (space == colourSpace::sRGB)
        return camera;
    return Matrix_Product(Space_From_SRGB(space), camera);
}
