#include "output/fd_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/sendfile.h>
#include <unistd.h>

namespace {

const std::size_t bufferBytes = 1 << 16;

// read(2) without the interruptions of a signal that is handled.
ssize_t Read_Some(int fd, char* bytes, std::size_t count)
{
    ssize_t got;
    do
        got = read(fd, bytes, count);
    while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace

fdInputBuffer::fdInputBuffer(int fd) : fd(fd), buffer(bufferBytes)
{
    Detach();
    const off_t at = lseek(fd, 0, SEEK_CUR);
    descriptorAt = at < 0 ? 0 : at;
}

void fdInputBuffer::Detach() { setg(buffer.data(), buffer.data(), buffer.data()); }

fdInputBuffer::int_type fdInputBuffer::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    const ssize_t got = Read_Some(fd, buffer.data(), buffer.size());
    if (got <= 0) {
        // Nothing was read, so the buffer still holds what it held.
        Detach();
        return traits_type::eof();
    }
    bufferStart = descriptorAt;
    held = static_cast<std::size_t>(got);
    descriptorAt += got;
    setg(buffer.data(), buffer.data(), buffer.data() + held);
    return traits_type::to_int_type(*gptr());
}

// Large reads go straight into the destination, past the buffer.
std::streamsize fdInputBuffer::xsgetn(char* bytes, std::streamsize count)
{
    std::streamsize done = std::min<std::streamsize>(count, egptr() - gptr());
    std::memcpy(bytes, gptr(), static_cast<std::size_t>(done));
    gbump(static_cast<int>(done));
    while (done < count) {
        const std::streamsize left = count - done;
        if (left < static_cast<std::streamsize>(buffer.size())) {
            if (traits_type::eq_int_type(underflow(), traits_type::eof()))
                break;
            const std::streamsize part = std::min<std::streamsize>(left, egptr() - gptr());
            std::memcpy(bytes + done, gptr(), static_cast<std::size_t>(part));
            gbump(static_cast<int>(part));
            done += part;
            continue;
        }
        // The reading goes on where the descriptor stands; the buffer keeps
        // its bytes for a later seek back.
        Detach();
        const ssize_t got = Read_Some(fd, bytes + done, static_cast<std::size_t>(left));
        if (got <= 0)
            break;
        descriptorAt += got;
        done += got;
    }
    return done;
}

fdInputBuffer::pos_type fdInputBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                               std::ios_base::openmode which)
{
    if ((which & std::ios_base::in) == 0)
        return pos_type(off_type(-1));
    // The reader stands behind the descriptor by what is left to read in
    // the get area (nothing while it is detached). A seek that fails
    // leaves both where they were.
    off_t target = static_cast<off_t>(offset);
    off_t now = descriptorAt;  // where the descriptor stands
    if (direction == std::ios_base::cur) {
        target += descriptorAt - (egptr() - gptr());
    } else if (direction == std::ios_base::end) {
        now = lseek(fd, 0, SEEK_END);
        if (now < 0)
            return pos_type(off_type(-1));
        target += now;
    }
    auto fail = [this, &now] {
        if (now != descriptorAt)
            lseek(fd, descriptorAt, SEEK_SET);
        return pos_type(off_type(-1));
    };
    const off_t bufferEnd = bufferStart + static_cast<off_t>(held);
    if (held > 0 && target >= bufferStart && target <= bufferEnd) {
        if (now != bufferEnd && lseek(fd, bufferEnd, SEEK_SET) < 0)
            return fail();
        descriptorAt = bufferEnd;
        setg(buffer.data(), buffer.data() + (target - bufferStart), buffer.data() + held);
        return pos_type(static_cast<off_type>(target));
    }
    if (target != now && lseek(fd, target, SEEK_SET) < 0)
        return fail();
    descriptorAt = target;
    Detach();
    return pos_type(static_cast<off_type>(target));
}

fdInputBuffer::pos_type fdInputBuffer::seekpos(pos_type position, std::ios_base::openmode which)
{
    return seekoff(off_type(position), std::ios_base::beg, which);
}

fdOutputBuffer::fdOutputBuffer(int fd) : fd(fd), buffer(bufferBytes)
{
    setp(buffer.data(), buffer.data() + buffer.size());
}

fdOutputBuffer::~fdOutputBuffer() { Drain(); }

bool fdOutputBuffer::Write_All(const char* bytes, std::size_t count)
{
    while (count > 0 && error == 0) {
        const ssize_t put = write(fd, bytes, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write that takes nothing and reports nothing is an I/O error.
            error = put < 0 && errno != 0 ? errno : EIO;
            break;
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return error == 0;
}

bool fdOutputBuffer::Drain()
{
    const bool written = Write_All(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(buffer.data(), buffer.data() + buffer.size());
    return written;
}

fdOutputBuffer::int_type fdOutputBuffer::overflow(int_type byte)
{
    if (!Drain())
        return traits_type::eof();
    if (!traits_type::eq_int_type(byte, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(byte);
        pbump(1);
    }
    return traits_type::not_eof(byte);
}

// Large writes go straight to the descriptor, after what is buffered.
std::streamsize fdOutputBuffer::xsputn(const char* bytes, std::streamsize count)
{
    if (error != 0)
        return 0;
    if (count <= epptr() - pptr()) {
        std::memcpy(pptr(), bytes, static_cast<std::size_t>(count));
        pbump(static_cast<int>(count));
        return count;
    }
    if (!Drain() || !Write_All(bytes, static_cast<std::size_t>(count)))
        return 0;
    return count;
}

int fdOutputBuffer::sync() { return Drain() ? 0 : -1; }

bool fdOutputBuffer::Copy_From(int from, uint64_t offset, uint64_t length)
{
    if (!Drain())
        return true;  // the failed write stands
    off_t at = static_cast<off_t>(offset);
    uint64_t left = length;
    // The system copies from one file to another, or to a pipe, without
    // the bytes passing through here; where it cannot, they do.
    while (left > 0 && error == 0) {
        const ssize_t sent = sendfile(fd, from, &at, static_cast<std::size_t>(std::min<uint64_t>(left, 1u << 30)));
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EINVAL || errno == ENOSYS) && left == length)
            break;
        if (sent < 0) {
            error = errno != 0 ? errno : EIO;
            return true;
        }
        if (sent == 0)
            return false;
        left -= static_cast<uint64_t>(sent);
    }
    while (left > 0 && error == 0) {
        ssize_t got;
        do
            got = pread(from, buffer.data(), static_cast<std::size_t>(std::min<uint64_t>(left, buffer.size())), at);
        while (got < 0 && errno == EINTR);
        if (got <= 0)
            return false;
        Write_All(buffer.data(), static_cast<std::size_t>(got));
        at += got;
        left -= static_cast<uint64_t>(got);
    }
    return true;
}
