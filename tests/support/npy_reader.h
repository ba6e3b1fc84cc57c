#ifndef KELVO_TESTS_SUPPORT_NPY_READER_H
#define KELVO_TESTS_SUPPORT_NPY_READER_H

// Reads the NumPy arrays the shared samples carry their expected values
// in: a text header naming '<u2' (little-endian uint16), C order and a
// shape (rows, columns), then the values row by row.

#include <cstdint>
#include <string>
#include <vector>

struct npyArray {
    uint32_t rows = 0;
    uint32_t columns = 0;
    std::vector<uint16_t> values;  // rows x columns, row-major
};

// False (array untouched) when the file cannot be read or is not a
// two-dimensional little-endian uint16 array in C order.
bool Read_Npy(const std::string& path, npyArray& array);

#endif
