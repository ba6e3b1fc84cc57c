#ifndef KELVO_DECOMPRESS_PREFIX_CODE_H
#define KELVO_DECOMPRESS_PREFIX_CODE_H

#include <array>
#include <cstdint>
#include <vector>

// A canonical prefix code given as the number of codes of each length
// (1 to 16 bits) and the symbols in code order. Codes are assigned as in
// JPEG: the first code of the shortest length is all zeros, each next code
// is the previous one plus 1, and a longer length appends zero bits.
struct prefixCodeLengths {
    std::array<uint8_t, 16> counts;  // counts[i]: codes of length i + 1
    std::vector<uint8_t> symbols;
};

// The code as a look-up table: one look-up with the next Max_Length() bits
// gives the length of the code they begin with and its symbol.
class prefixCode {
public:
    struct entry {
        uint8_t length;  // 0: no code begins with these bits
        uint8_t symbol;
    };

    // The counts and symbols must describe a prefix code: no more codes
    // of a length than the shorter ones leave room for, as many symbols as
    // codes. Anything else is a fault of the caller (std::logic_error).
    explicit prefixCode(const prefixCodeLengths& lengths);

    int Max_Length() const { return maxLength; }

    // True when every bit pattern begins with some code.
    bool Complete() const { return complete; }

    // `bits`: the next Max_Length() bits of the stream, the first one most
    // significant.
    entry Look_Up(uint32_t bits) const { return table[bits]; }

private:
    int maxLength = 0;
    bool complete = false;
    std::vector<entry> table;
};

#endif
