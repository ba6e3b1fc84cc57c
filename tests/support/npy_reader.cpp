/*
 * Reads the whole file into memory, checks the signature and the text header by plain string
 * search, then decodes the byte pairs after it. The result is built in a local array and handed
 * over only once all checks have passed, so a failure leaves the caller's array as it was.
 */
#include "tests/support/npy_reader.h"

#include <fstream>
#include <iterator>
#include <sstream>

bool Read_Npy(const std::string& path, npyArray& array)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 10 || bytes.compare(0, 6, "\x93NUMPY") != 0)
        return false;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t headerLength, start;
    // Format version 1 stores the header length in two bytes, other versions in four. For version
    // 1 with bytes 76 00 the length is 118, so the values start at 10 + 118 = 128.
    if (b[6] == 1) {
        headerLength = b[8] | b[9] << 8;
        start = 10;
    } else {
        if (bytes.size() < 12)
            return false;
        headerLength = b[8] | b[9] << 8 | size_t{b[10]} << 16 | size_t{b[11]} << 24;
        start = 12;
    }
    if (bytes.size() < start + headerLength)
        return false;
    std::string header = bytes.substr(start, headerLength);
    if (header.find("'descr': '<u2'") == std::string::npos ||
        header.find("'fortran_order': False") == std::string::npos)
        return false;
    size_t shape = header.find("'shape': (");
    if (shape == std::string::npos)
        return false;
    std::istringstream numbers(header.substr(shape + 10));
    uint64_t rows = 0, columns = 0;
    char comma = 0;
    // A one-dimensional shape such as (5,) fails here because no second number follows the comma.
    // Of (2, 3, 4) only 2 and 3 are read, and the size comparison below then refuses it: 48 bytes
    // against 12.
    if (!(numbers >> rows >> comma >> columns) || comma != ',')
        return false;
    size_t data = start + headerLength;
    if (bytes.size() - data != rows * columns * 2)
        return false;
    npyArray result;
    result.rows = static_cast<uint32_t>(rows);
    result.columns = static_cast<uint32_t>(columns);
    result.values.resize(rows * columns);
    for (size_t i = 0; i < result.values.size(); ++i)
        result.values[i] = static_cast<uint16_t>(b[data + 2 * i] | b[data + 2 * i + 1] << 8);
    array = std::move(result);
    return true;
}
