/*
 * Routes each uncompressed layout to its unpacker, passing the bounds on unchanged and returning
 * that unpacker's count of slots written.
 */
#include "decompress/uncompressed.h"

#include "decompress/packed12.h"
#include "decompress/words16.h"

size_t Unpack_Uncompressed(rawLayout layout, bool bigEndianFile, const uint8_t* bytes, size_t byteCount,
                           uint16_t* samples, size_t sampleCount, unsigned shift)
{
    switch (layout) {
    case rawLayout::packed12:
        return Unpack_Packed12(bytes, byteCount, samples, sampleCount, shift);
    case rawLayout::packed12le:
        return Unpack_Packed12_LE(bytes, byteCount, samples, sampleCount, shift);
    case rawLayout::padded12:
        return Unpack_Padded12(bytes, byteCount, samples, sampleCount, shift);
    case rawLayout::words14:
        // The value shift of 0 keeps all 16 bits of the word; nothing is masked to 14.
        return Unpack_Words(bytes, byteCount, samples, sampleCount, bigEndianFile, 0, shift);
    // The value shift of 4 drops the low four bits, so 0xABC0 is read as 0xABC.
    case rawLayout::words12:
        // Big-endian whatever the file's order.
        return Unpack_Words(bytes, byteCount, samples, sampleCount, true, 4, shift);
    case rawLayout::huffman:
        break;
    }
    return 0;
}
