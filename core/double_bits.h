#ifndef KELVO_CORE_DOUBLE_BITS_H
#define KELVO_CORE_DOUBLE_BITS_H

#include <cstdint>
#include <cstring>

// The bits of a double and the double of given bits, without aliasing.
inline uint64_t Double_Bits(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline double Double_From_Bits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

#endif
