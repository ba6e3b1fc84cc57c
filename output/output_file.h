#ifndef KELVO_OUTPUT_OUTPUT_FILE_H
#define KELVO_OUTPUT_OUTPUT_FILE_H

#include <memory>
#include <sys/stat.h>
#include <ostream>
#include <string>

#include "output/fd_streams.h"

// One output image on its way to its name. Where the name is a regular
// file or does not exist yet, the image is written to a new temporary
// file beside the file the name finally stands for (links followed), and
// put in its place only when the run commits it: a name holds either what
// it held before or the whole new image, never a part of one. A name that
// is not a regular file (a device, a pipe, a terminal), a file with other
// hard links, one this user may write but not replace (in a sticky
// directory, a file neither the user nor the directory's owner owns), or
// one in a directory that takes no new file is written in place, as it is
// opened; the empty name fails there, as any open fails it. For the
// picture, "-" and a name that is standard output's file write to
// standard output; for the histogram "-" is a file of that name. Failures
// keep one message each, naming the kind of file ("output file",
// "histogram") and the name as given.
class outputFile {
public:
    outputFile(const char* name, const char* kind, bool mayBeStandardOutput = false);
    ~outputFile();  // removes a temporary file that was not committed
    outputFile(const outputFile&) = delete;
    outputFile& operator=(const outputFile&) = delete;

    // Opens where the image goes, or ends the run with "Unable to open
    // <kind> '<name>': <system's text>".
    std::ostream& Open();

    // Opens a new temporary file where Open() would write one, without
    // ending the run: false, with nothing created, where Open() would write
    // in place or to standard output, or would fail, or no temporary file
    // can be had. Lets a caller write the image before its turn to open
    // it comes; Open() and its failures still hold for the other cases.
    bool Open_Temporary_Quietly();

    // Writes out what is buffered and closes, or ends the run with
    // "Unable to write <kind> '<name>': <system's text>" when a write or
    // the close failed.
    void Close();

    // Close() without ending the run: false, with the temporary file
    // removed, where Close() would fail; the failure's error number (0
    // where none was given) goes to *error when asked for.
    bool Close_Quietly(int* error = nullptr);

    // Ends the run with "Unable to write <kind> '<name>': <system's text>"
    // for the error number (EIO's text for 0), as a failed Close() does.
    [[noreturn]] void Fail_To_Write(int error);

    // Puts the closed temporary file in place of the name (nothing to do
    // for an image written in place), or ends the run with "Unable to
    // write <kind> '<name>': <system's text>".
    void Commit();

    // Writes the `length` bytes at `offset` of the file open on `from`
    // after what the stream holds, copied by the system where it can; false
    // when that file holds fewer bytes there. A failed write fails at
    // Close() as the stream's own would.
    bool Copy_From_File(int from, uint64_t offset, uint64_t length) { return buffer->Copy_From(from, offset, length); }

    // The stream that Open() or Open_Temporary_Quietly() opened.
    std::ostream& Stream() { return *stream; }

    const std::string& Name() const { return name; }

    // True while a temporary file waits for its commit.
    bool Pending() const { return !temporary.empty(); }

private:
    [[noreturn]] void Fail_To_Open(int error) const;
    std::ostream& Open_As_Named();  // opened as it is, created or truncated
    void Attach(int descriptor);
    // Writes to the new temporary file made at path, which takes the
    // permissions (and owner) of the old file where there is one.
    void Adopt_Temporary(int made, const std::string& path, const struct stat* old);
    bool Flush_And_Close(int& error);
    void Discard();

    std::string name;
    const char* kind;
    int fd = -1;
    bool mayBeStandardOutput;
    bool toStandardOutput = false;
    std::string temporary;  // the file written, until it is renamed
    std::string target;     // the name it is renamed to
    std::unique_ptr<fdOutputBuffer> buffer;
    std::unique_ptr<std::ostream> stream;
};

// The name of a temporary file for target: in the same directory, hidden,
// with six random characters; exposed for tests.
std::string Temporary_Name_For(const std::string& target);

#endif
