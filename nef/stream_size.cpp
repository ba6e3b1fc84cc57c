/*
 * Measures a stream and words the warning for missing raw data.
 */
#include "nef/stream_size.h"

#include <iostream>

int64_t Stream_Size(std::istream& stream)
{
    // A leftover fail state would defeat the seek.
    stream.clear();
    stream.seekg(0, std::ios::end);
    std::streamoff end = stream.tellg();
    stream.clear();
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

void Warn_Incomplete_Data() { std::cerr << "WARNING: NEF data is incomplete, missing samples are 0" << std::endl; }
