#ifndef KELVO_DECOMPRESS_BIT_READER_H
#define KELVO_DECOMPRESS_BIT_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// Reads a byte range as a stream of bits, most significant bit first.
//
// The bits not yet consumed sit left-aligned in a 64-bit word. A refill
// tops that word up to at least 56 bits with one unaligned 8-byte load;
// within 8 bytes of the end it goes byte by byte and, past the end, feeds
// zero bytes and counts them, so a reader never touches memory outside
// its range. Whether a value lay inside the range is decided afterwards,
// from the number of bits consumed (Overran).
class bitReader {
public:
    bitReader(const uint8_t* bytes, size_t size) : begin(bytes), next(bytes), end(bytes + size) { }

    // At least 56 bits available afterwards.
    void Refill()
    {
        if (end - next >= 8)
            Refill_Unchecked();
        else
            Refill_Near_End();
    }

    // Refill for a caller that knows 8 bytes remain from Next_Byte().
    void Refill_Unchecked()
    {
        uint64_t word;
        std::memcpy(&word, next, sizeof word);
        buffer |= Big_Endian(word) >> available;
        next += (available ^ 63) >> 3;  // the whole bytes that fit: (63 - available) / 8
        available |= 56;
    }

    // The bits not yet consumed, the next one the most significant; only
    // the first 56 after a refill are sure to be there.
    uint64_t Window() const { return buffer; }

    // The next `count` bits (1 to 32) as a number; they must be available.
    uint32_t Peek(int count) const { return static_cast<uint32_t>(buffer >> (64 - count)); }

    void Skip(int count)
    {
        buffer <<= count;
        available -= static_cast<uint64_t>(count);
    }

    // The next `count` bits (0 to 32) as a number, consumed.
    uint32_t Take(int count)
    {
        uint32_t value = static_cast<uint32_t>((buffer >> 1) >> (63 - count));
        Skip(count);
        return value;
    }

    // Bits of Window() that are the stream's.
    int Available() const { return static_cast<int>(available); }

    // Bits consumed since the start of the range, zeros past its end included.
    uint64_t Consumed() const { return 8 * (static_cast<uint64_t>(next - begin) + zeroBytes) - available; }

    // True once a consumed bit lay past the end of the range.
    bool Overran() const { return Consumed() > 8 * static_cast<uint64_t>(end - begin); }

    // Bytes of the range that no refill has loaded yet.
    size_t Bytes_Unloaded() const { return static_cast<size_t>(end - next); }

private:
    static uint64_t Big_Endian(uint64_t word)
    {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return word;
#else
        return __builtin_bswap64(word);
#endif
    }

    void Refill_Near_End()
    {
        while (available <= 56) {
            uint64_t byte = 0;
            if (next < end)
                byte = *next++;
            else
                ++zeroBytes;
            buffer |= byte << (56 - available);
            available += 8;
        }
    }

    const uint8_t* begin;
    const uint8_t* next;
    const uint8_t* end;
    uint64_t buffer = 0;
    uint64_t available = 0;  // bits of `buffer` not yet consumed
    uint64_t zeroBytes = 0;  // zero bytes fed past the end
};

#endif
