#include "driver/output_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "core/fail.h"

void Open_Output_File(std::ofstream& file, const char* fileName, const char* kind)
{
    file.open(fileName, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file)
        Fail(std::string("Unable to open ") + kind + " '" + fileName + "': " + std::strerror(errno));
    // What is left in errno from here on comes from the writes.
    errno = 0;
}

void Close_Output_File(std::ofstream& file, const char* fileName, const char* kind)
{
    const bool writeFailed = !file;
    int error = errno;
    file.close();
    if (!writeFailed && file.fail())
        error = errno;
    // A stream can fail without an error number; say it was an I/O error.
    if (writeFailed || file.fail())
        Fail(std::string("Unable to write ") + kind + " '" + fileName +
             "': " + std::strerror(error != 0 ? error : EIO));
}
