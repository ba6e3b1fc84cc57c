#ifndef KELVO_RUN_INPUT_FILE_H
#define KELVO_RUN_INPUT_FILE_H

#include <istream>
#include <memory>

#include "core/positional_source.h"
#include "output/fd_streams.h"
#include "output/file_identity.h"

// The NEF input file, opened without waiting (a FIFO with no writer
// would block an ordinary open for ever) and looked at before a byte is
// read: only a regular file is read. A directory opens as it always did,
// and its first read fails with the system's text. Its bytes may also be
// read at any offset, by several threads at once.
class inputFile : public std::istream, public positionalSource {
public:
    // Opens the name for reading, or ends the run with "Failed to open NEF
    // input file '<name>':n<system's text>", or with "Input file '<name>'
    // is not a regular file" for a FIFO, a socket or a device.
    explicit inputFile(const char* name);
    ~inputFile() override;
    inputFile(const inputFile&) = delete;
    inputFile& operator=(const inputFile&) = delete;

    // The file it is, for the checks of the output names.
    const fileIdentity& Identity() const { return identity; }

    // The descriptor it reads, for a copy of its bytes by the system.
    int Descriptor() const { return fd; }

    // Closes the file; reading ends.
    void Close();

    uint64_t Read_At(uint64_t offset, uint8_t* bytes, uint64_t count) const override;

private:
    int fd = -1;
    fileIdentity identity{};
    std::unique_ptr<fdInputBuffer> buffer;
};

#endif
