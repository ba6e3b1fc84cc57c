#ifndef KELVO_NEF_STREAM_SIZE_H
#define KELVO_NEF_STREAM_SIZE_H

#include <cstdint>
#include <istream>

// Size of the stream in bytes, or -1 when it cannot tell. Leaves the
// stream's state cleared and its position unspecified.
int64_t Stream_Size(std::istream& stream);

// Says on standard error that the file holds less raw data than it
// declares: "WARNING: NEF data is incomplete, missing samples are 0".
void Warn_Incomplete_Data();

#endif
