#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "output/fd_streams.h"
#include "tests/support/run_process.h"
#include "tests/support/tiff_builder.h"

// Bytes of one file copied into an output stream's descriptor, after what
// the stream holds: to a file and to a pipe, and from a file that holds
// fewer bytes than asked.

namespace {

std::string Numbered_Bytes(size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

TEST(CopyFrom, AStretchOfAFileAfterTheBufferedBytes)
{
    const std::string folder = Make_Temp_Dir();
    const std::string source = Numbered_Bytes(300000);
    Write_File(folder + "/in", source);
    const int from = open((folder + "/in").c_str(), O_RDONLY);
    const int to = open((folder + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    {
        fdOutputBuffer buffer(to);
        std::ostream out(&buffer);
        out << "head:";
        EXPECT_TRUE(buffer.Copy_From(from, 1000, 200000));
        out << ":tail";
        out.flush();
        EXPECT_EQ(buffer.Error(), 0);
        // The whole file from its start, then nothing.
        EXPECT_TRUE(buffer.Copy_From(from, 0, source.size()));
        EXPECT_TRUE(buffer.Copy_From(from, 5, 0));
    }
    close(to);
    EXPECT_EQ(Read_File(folder + "/out"), "head:" + source.substr(1000, 200000) + ":tail" + source);

    // Bytes the file does not hold: false, whatever it could copy.
    const int short_to = open((folder + "/short").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    {
        fdOutputBuffer buffer(short_to);
        EXPECT_FALSE(buffer.Copy_From(from, source.size() - 10, 11));
        EXPECT_FALSE(buffer.Copy_From(from, source.size() + 5, 1));
    }
    close(short_to);
    close(from);
}

TEST(CopyFrom, IntoAPipe)
{
    const std::string folder = Make_Temp_Dir();
    const std::string source = Numbered_Bytes(20000);
    Write_File(folder + "/in", source);
    const int from = open((folder + "/in").c_str(), O_RDONLY);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    {
        fdOutputBuffer buffer(pipeEnds[1]);
        std::ostream out(&buffer);
        out << "P6\n";
        EXPECT_TRUE(buffer.Copy_From(from, 100, 15000));
        EXPECT_EQ(buffer.Error(), 0);
    }
    close(pipeEnds[1]);
    std::string got;
    char block[4096];
    ssize_t count;
    while ((count = read(pipeEnds[0], block, sizeof block)) > 0)
        got.append(block, static_cast<size_t>(count));
    close(pipeEnds[0]);
    close(from);
    EXPECT_EQ(got, "P6\n" + source.substr(100, 15000));
}

}  // namespace
