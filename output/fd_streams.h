#ifndef KELVO_OUTPUT_FD_STREAMS_H
#define KELVO_OUTPUT_FD_STREAMS_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <streambuf>
#include <vector>

// Stream buffers over an open file descriptor, for files that kelvo
// opens itself (to look at what a name is before reading from it, or to
// write a temporary file it created). Neither closes the descriptor.

// Reading with seeks. A read that fails leaves the system's error number
// in errno, where the reader's message finds it. A seek to a place whose
// bytes are still in the buffer costs no read (the TIFF reader goes back
// and forth through the first few hundred bytes).
class fdInputBuffer : public std::streambuf {
public:
    explicit fdInputBuffer(int fd);

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* bytes, std::streamsize count) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    // Empties the get area; the buffer's bytes stay for a seek back.
    void Detach();

    int fd;
    std::vector<char> buffer;
    // The file's bytes [bufferStart, bufferStart + held) are in the
    // buffer. While the get area is attached to them the descriptor stands
    // just past them; while it is empty, at the reader's place.
    off_t bufferStart = 0;
    std::size_t held = 0;
    off_t descriptorAt = 0;
};

// Writing. The first failed write is kept with its error number; every
// later write fails too.
class fdOutputBuffer : public std::streambuf {
public:
    explicit fdOutputBuffer(int fd);
    ~fdOutputBuffer() override;

    // The error number of the first failed write, 0 while none failed.
    int Error() const { return error; }

    // Writes, after what is buffered, the `length` bytes at `offset` of the
    // file open on `from`: copied by the system (sendfile) where it can,
    // else read and written in blocks. False when that file holds fewer
    // bytes there; a failed write is kept as any other.
    bool Copy_From(int from, uint64_t offset, uint64_t length);

protected:
    int_type overflow(int_type byte) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override;

private:
    bool Write_All(const char* bytes, std::size_t count);
    bool Drain();

    int fd;
    int error = 0;
    std::vector<char> buffer;
};

#endif
