#ifndef KELVO_CORE_COLOUR_SPACE_H
#define KELVO_CORE_COLOUR_SPACE_H

// The colour spaces a picture can be written in: the primaries and white
// point of each, as CIE xy chromaticities. The camera's colours reach
// sRGB through the body's matrix and, from linear sRGB, the others
// through the fixed matrix of tone/space_matrix.h.
enum class colourSpace { sRGB, adobe, proPhoto };

struct chromaticity {
    double x;
    double y;
};

struct spaceDefinition {
    chromaticity red;
    chromaticity green;
    chromaticity blue;
    chromaticity white;
    const char* name;        // as the profile's description says it
    const char* optionName;  // as --space takes it
    const char* shortName;   // as the progress line says it
};

// IEC 61966-2-1 (sRGB) and ITU-R BT.709 primaries, D65 white.
inline constexpr spaceDefinition SRGB_Space{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290},
                                            "sRGB",       "srgb",       "sRGB"};
// Adobe RGB (1998): a wider green, D65 white.
inline constexpr spaceDefinition Adobe_Space{{0.64, 0.33},       {0.21, 0.71}, {0.15, 0.06}, {0.3127, 0.3290},
                                             "Adobe RGB (1998)", "adobe",      "Adobe RGB"};
// ROMM RGB (ProPhoto), D50 white.
inline constexpr spaceDefinition ProPhoto_Space{{0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}, {0.3457, 0.3585},
                                                "ProPhoto RGB",   "prophoto",       "ProPhoto RGB"};

inline const spaceDefinition& Space_Definition(colourSpace space)
{
    switch (space) {
    case colourSpace::adobe:
        return Adobe_Space;
    case colourSpace::proPhoto:
        return ProPhoto_Space;
    default:
        return SRGB_Space;
    }
}

#endif
