#include "output/output_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fail.h"
#include "output/file_identity.h"
#include "output/rename_rights.h"
#include "output/temporary_files.h"

namespace {

// A descriptor above the three standard ones: with one of them closed,
// an image must not end up on it.
int Above_Standard(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(fd);
    errno = error;
    return moved;
}

// The files a commit replaced, held (without being opened for reading or
// writing) past the rename: a replaced file's pages are then given back
// when the last of these lets go of it (at the process's end, or when a
// later commit needs the place) instead of inside the rename, which in a
// batch would hold up the next file's turn for the milliseconds an 18 MB
// picture takes to free.
void Hold_Replaced_File(const std::string& path)
{
    static int held[4] = {-1, -1, -1, -1};
    static std::size_t next = 0;
#if defined(O_PATH)
    const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
#else
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
#endif
    const int error = errno;
    const int fd = Above_Standard(open(path.c_str(), flags));
    errno = error;
    if (fd < 0)
        return;
    if (held[next] >= 0)
        close(held[next]);
    held[next] = fd;
    next = (next + 1) % (sizeof held / sizeof held[0]);
}

// Opens the name as it is, created or truncated, as any program would.
int Open_In_Place(const std::string& name)
{
    return Above_Standard(open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
}

// Creates a new temporary file for target with the given permissions
// (before the umask), registered for removal; -1 with errno when the
// directory takes none. The name is registered before the file exists,
// so that a signal between the two cannot leave it behind (a name that
// turns out to be taken is forgotten again at once).
int Create_Temporary(const std::string& target, mode_t mode, std::string& path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = Temporary_Name_For(target);
        const bool registered = Register_Temporary(path);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        const int error = errno;
        if (fd >= 0)
            return Above_Standard(fd);
        if (registered)
            Forget_Temporary(path);
        errno = error;
        if (error != EEXIST)
            break;
    }
    path.clear();
    return -1;
}

// True where the image goes to a temporary file renamed over the name in
// the end: a name still to be made, or a regular file of no other link
// that this process may replace. Every other name is opened as it is and
// fails there as any program's open fails it, the empty name too (its
// temporary would be made in the current directory, and only the rename
// would fail). lookError is stat's error, 0 when the name exists.
bool Takes_A_Temporary(const std::string& name, int lookError, const struct stat& status)
{
    if (lookError != 0)
        return lookError == ENOENT && !name.empty();
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && May_Rename_Over(Link_Target(name), status);
}

// For calls whose failure changes nothing.
void Ignore(int) { }

// The new file keeps the old one's permissions and, where the system lets
// us, its owner and group.
void Keep_Old_Status(int made, const struct stat& old)
{
    if (fchown(made, old.st_uid, old.st_gid) != 0)
        Ignore(fchown(made, static_cast<uid_t>(-1), old.st_gid));
    Ignore(fchmod(made, old.st_mode & 0777));
}

}  // namespace

std::string Temporary_Name_For(const std::string& target)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random(std::random_device{}() ^ (static_cast<uint64_t>(getpid()) << 32));
    std::string suffix;
    for (int i = 0; i < 6; ++i)
        suffix += letters[random() % (sizeof letters - 1)];
    const std::string directory = Directory_Of(target);
    const std::string prefix = directory == "/" ? "/" : directory + "/";
    return prefix + "." + Base_Of(target) + "." + suffix + ".part";
}

outputFile::outputFile(const char* name, const char* kind, bool mayBeStandardOutput)
    : name(name), kind(kind), mayBeStandardOutput(mayBeStandardOutput)
{
}

outputFile::~outputFile()
{
    stream.reset();
    buffer.reset();
    if (fd >= 0 && !toStandardOutput)
        close(fd);
    Discard();
}

void outputFile::Fail_To_Open(int error) const
{
    Fail(std::string("Unable to open ") + kind + " '" + name + "': " + std::strerror(error));
}

void outputFile::Fail_To_Write(int error)
{
    Discard();
    Fail(std::string("Unable to write ") + kind + " '" + name + "': " + std::strerror(error != 0 ? error : EIO));
}

void outputFile::Discard()
{
    if (temporary.empty())
        return;
    unlink(temporary.c_str());
    Forget_Temporary(temporary);
    temporary.clear();
}

void outputFile::Attach(int descriptor)
{
    fd = descriptor;
    buffer = std::make_unique<fdOutputBuffer>(fd);
    stream = std::make_unique<std::ostream>(buffer.get());
}

std::ostream& outputFile::Open_As_Named()
{
    const int direct = Open_In_Place(name);
    if (direct < 0)
        Fail_To_Open(errno);
    Attach(direct);
    return *stream;
}

std::ostream& outputFile::Open()
{
    if (mayBeStandardOutput && Is_Standard_Output(name)) {
        // Whatever went to standard output before comes first.
        std::cout.flush();
        toStandardOutput = true;
        Attach(STDOUT_FILENO);
        return *stream;
    }

    struct stat status { };
    const bool exists = stat(name.c_str(), &status) == 0;
    if (!Takes_A_Temporary(name, exists ? 0 : errno, status))
        return Open_As_Named();

    // An existing file that may not be written fails as it always did,
    // and is kept open for writing in place should no temporary be had.
    int inPlace = -1;
    if (exists) {
        inPlace = Above_Standard(open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (inPlace < 0)
            Fail_To_Open(errno);
    }
    target = Link_Target(name);
    std::string path;
    const int made = Create_Temporary(target, exists ? 0600 : 0666, path);
    if (made < 0) {
        if (inPlace >= 0) {
            if (ftruncate(inPlace, 0) != 0) {
                const int error = errno;
                close(inPlace);
                Fail_To_Open(error);
            }
            fcntl(inPlace, F_SETFL, fcntl(inPlace, F_GETFL) & ~O_NONBLOCK);
            Attach(inPlace);
            return *stream;
        }
        return Open_As_Named();
    }
    if (inPlace >= 0)
        close(inPlace);
    Adopt_Temporary(made, path, exists ? &status : nullptr);
    return *stream;
}

bool outputFile::Open_Temporary_Quietly()
{
    if (stream != nullptr || (mayBeStandardOutput && Is_Standard_Output(name)))
        return false;
    struct stat status { };
    const bool exists = stat(name.c_str(), &status) == 0;
    if (!Takes_A_Temporary(name, exists ? 0 : errno, status))
        return false;
    if (exists) {
        // A file that may not be written is left to Open() to refuse.
        const int probe = open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0)
            return false;
        close(probe);
    }
    target = Link_Target(name);
    std::string path;
    const int made = Create_Temporary(target, exists ? 0600 : 0666, path);
    if (made < 0)
        return false;
    Adopt_Temporary(made, path, exists ? &status : nullptr);
    return true;
}

void outputFile::Adopt_Temporary(int made, const std::string& path, const struct stat* old)
{
    temporary = path;
    if (old != nullptr)
        Keep_Old_Status(made, *old);
    Attach(made);
}

bool outputFile::Flush_And_Close(int& error)
{
    stream->flush();
    error = buffer->Error();
    const bool failed = !*stream || error != 0;
    stream.reset();
    buffer.reset();
    bool closeFailed = false;
    if (!toStandardOutput) {
        closeFailed = close(fd) != 0;
        if (closeFailed && !failed)
            error = errno;
    }
    fd = -1;
    return !failed && !closeFailed;
}

void outputFile::Close()
{
    if (stream == nullptr)
        return;
    int error = 0;
    if (!Flush_And_Close(error))
        Fail_To_Write(error);
}

bool outputFile::Close_Quietly(int* error)
{
    if (stream == nullptr)
        return true;
    int failure = 0;
    if (Flush_And_Close(failure))
        return true;
    Discard();
    if (error != nullptr)
        *error = failure;
    return false;
}

void outputFile::Commit()
{
    if (temporary.empty())
        return;
    Hold_Replaced_File(target);
    if (rename(temporary.c_str(), target.c_str()) != 0)
        Fail_To_Write(errno);
    Forget_Temporary(temporary);
    temporary.clear();
}
