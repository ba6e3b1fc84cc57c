#ifndef KELVO_CORE_POSITIONAL_SOURCE_H
#define KELVO_CORE_POSITIONAL_SOURCE_H

#include <cstdint>

// A source of bytes that can be read at any offset by several threads at
// once, without a position of its own. A stream that is one (the input
// file) lets the loader read its strips on all workers.
class positionalSource {
public:
    // Reads up to `count` bytes at `offset`; returns how many there were
    // (fewer only where the source ends or cannot be read).
    virtual uint64_t Read_At(uint64_t offset, uint8_t* bytes, uint64_t count) const = 0;

protected:
    ~positionalSource() = default;
};

#endif
