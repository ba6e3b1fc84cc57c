#ifndef KELVO_TESTS_SUPPORT_CAPTURE_STREAM_H
#define KELVO_TESTS_SUPPORT_CAPTURE_STREAM_H

#include <ostream>
#include <sstream>
#include <string>

// Collects what is written to a standard stream while it lives.
class CaptureStream {
public:
    explicit CaptureStream(std::ostream& stream) : stream(stream), saved(stream.rdbuf(buffer.rdbuf())) {}
    ~CaptureStream() { stream.rdbuf(saved); }
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    std::string Text() const { return buffer.str(); }

private:
    std::ostream& stream;
    std::ostringstream buffer;
    std::streambuf* saved;
};

#endif
