/*
 * Swaps a stream's buffer for a string buffer on construction and puts the old one back on
 * destruction, so text written in between can be read as a string. Captures of the same stream
 * must nest, since each restores the buffer it found.
 */
#ifndef KELVO_TESTS_SUPPORT_CAPTURE_STREAM_H
#define KELVO_TESTS_SUPPORT_CAPTURE_STREAM_H

#include <iostream>
#include <ostream>
#include <sstream>
#include <string>

// Collects what is written to a standard stream while it lives.
class streamCapture {
public:
    explicit streamCapture(std::ostream& stream) : stream(stream), saved(stream.rdbuf(buffer.rdbuf())) { }
    ~streamCapture() { stream.rdbuf(saved); }
    streamCapture(const streamCapture&) = delete;
    streamCapture& operator=(const streamCapture&) = delete;

    std::string Text() const { return buffer.str(); }

private:
    std::ostream& stream;
    std::ostringstream buffer;
    // Stays declared after buffer: its initialiser already uses buffer's streambuf, and members
    // are built in declaration order.
    std::streambuf* saved;
};

// Collects what standard output and standard error receive while alive.
class capturedStreams {
public:
    capturedStreams() : oldOut(std::cout.rdbuf(out.rdbuf())), oldErr(std::cerr.rdbuf(err.rdbuf())) { }
    ~capturedStreams()
    {
        std::cout.rdbuf(oldOut);
        std::cerr.rdbuf(oldErr);
    }
    capturedStreams(const capturedStreams&) = delete;
    capturedStreams& operator=(const capturedStreams&) = delete;

    std::ostringstream out;
    std::ostringstream err;

private:
    std::streambuf* oldOut;
    std::streambuf* oldErr;
};

#endif
