#ifndef KELVO_CORE_LUMINANCE_H
#define KELVO_CORE_LUMINANCE_H

// The weights of the luminance Y = 0.2126 R + 0.7152 G + 0.0722 B
// (ITU-R BT.709), shared by the luminance interpolators and the reports.
constexpr double Luminance_Red = 0.2126;
constexpr double Luminance_Green = 0.7152;
constexpr double Luminance_Blue = 0.0722;

#endif
