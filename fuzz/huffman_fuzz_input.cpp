/*
 * Converts between the flat bytes a fuzzer mutates and the fields of a huffmanFuzzInput. Parsing
 * accepts input of any length, even none; writing uses the same field order, so the two sides must
 * change together.
 */
#include "fuzz/huffman_fuzz_input.h"

namespace {

uint32_t Get_16(const uint8_t* data, size_t size, size_t offset)
{
    // Bytes past the end read as 0, so a header cut short still parses.
    uint32_t low = offset < size ? data[offset] : 0, high = offset + 1 < size ? data[offset + 1] : 0;
    return low | high << 8;
}

void Put_16(std::string& bytes, uint32_t value)
{
    bytes.push_back(static_cast<char>(value & 0xff));
    bytes.push_back(static_cast<char>(value >> 8 & 0xff));
}

}  // namespace

huffmanFuzzInput Parse_Huffman_Fuzz_Input(const uint8_t* data, size_t size)
{
    huffmanFuzzInput input;
    const uint8_t flags = size > 0 ? data[0] : 0;
    // Bit 2 wins over bit 0: flags 5 gives 16 bits, not 14.
    input.bits = (flags & 4) != 0 ? 16 : (flags & 1) != 0 ? 14 : 12;
    input.littleEndianTable = (flags & 2) != 0;
    input.width = Get_16(data, size, 1) % huffmanFuzzSizeLimit;
    input.height = Get_16(data, size, 3) % huffmanFuzzSizeLimit;
    const size_t header = 7;
    const size_t tableSize = Get_16(data, size, 5);
    if (size > header) {
        const char* rest = reinterpret_cast<const char*>(data) + header;
        const size_t restSize = size - header;
        // With n = 100 and 30 bytes left, the table gets all 30 and the stream stays empty.
        const size_t inTable = tableSize < restSize ? tableSize : restSize;
        input.table.assign(rest, inTable);
        input.stream.assign(rest + inTable, restSize - inTable);
    }
    return input;
}

std::string Huffman_Fuzz_Bytes(const huffmanFuzzInput& input)
{
    std::string bytes;
    bytes.push_back(static_cast<char>((input.bits == 16       ? 4
                                           : input.bits == 14 ? 1
                                                              : 0) |
                                      (input.littleEndianTable ? 2 : 0)));
    Put_16(bytes, input.width);
    Put_16(bytes, input.height);
    // Only the low 16 bits are written, so the table must stay under 65536 bytes.
    Put_16(bytes, static_cast<uint32_t>(input.table.size()));
    return bytes + input.table + input.stream;
}
