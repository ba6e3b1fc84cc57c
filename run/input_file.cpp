#include "run/input_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fail.h"

namespace {

// "':n" (sic) is the message's own text, kept as users see it.
[[noreturn]] void Fail_To_Open(const char* name, int error)
{
    Fail(std::string("Failed to open NEF input file '") + name + "':n" + std::strerror(error));
}

[[noreturn]] void Fail_Not_Regular(const char* name)
{
    Fail(std::string("Input file '") + name + "' is not a regular file");
}

}  // namespace

inputFile::inputFile(const char* name) : std::istream(nullptr)
{
    fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 && fd <= STDERR_FILENO) {
        // With a standard stream closed, the input must not take its
        // place: what is written there would go nowhere, or fail oddly.
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        close(fd);
        fd = moved;
        errno = error;
    }
    if (fd < 0) {
        const int error = errno;
        // A socket cannot be opened at all; it is still no file to read.
        struct stat status { };
        if (error == ENXIO && stat(name, &status) == 0 && S_ISSOCK(status.st_mode))
            Fail_Not_Regular(name);
        Fail_To_Open(name, error);
    }
    struct stat status { };
    if (fstat(fd, &status) != 0) {
        const int error = errno;
        close(fd);
        fd = -1;
        Fail_To_Open(name, error);
    }
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        close(fd);
        fd = -1;
        Fail_Not_Regular(name);
    }
    // From here on reads may wait, as reads of a file do.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    identity = fileIdentity{status.st_dev, status.st_ino};
    buffer = std::make_unique<fdInputBuffer>(fd);
    rdbuf(buffer.get());
}

inputFile::~inputFile() { Close(); }

uint64_t inputFile::Read_At(uint64_t offset, uint8_t* bytes, uint64_t count) const
{
    uint64_t done = 0;
    while (fd >= 0 && done < count) {
        const off_t at = static_cast<off_t>(offset + done);
        const ssize_t got = pread(fd, bytes + done, static_cast<std::size_t>(count - done), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<uint64_t>(got);
    }
    return done;
}

void inputFile::Close()
{
    if (fd < 0)
        return;
    rdbuf(nullptr);
    buffer.reset();
    close(fd);
    fd = -1;
}
