// The input file's stream buffer: every seek and read gives the file's
// bytes, and a seek back to bytes the buffer still holds reads nothing
// again.

#include "run/input_file.h"
#include "tests/support/run_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Byte i of the test file, a sequence that repeats nowhere within it.
char Byte_At(uint64_t i) { return static_cast<char>((i * 7 + i / 251 + i / 65536) & 0xff); }

const uint64_t fileBytes = 200000;

std::string Test_File()
{
    static std::string path;
    if (path.empty()) {
        path = Make_Temp_Dir() + "/bytes.bin";
        std::string bytes;
        for (uint64_t i = 0; i < fileBytes; ++i)
            bytes.push_back(Byte_At(i));
        std::ofstream(path, std::ios::binary) << bytes;
    }
    return path;
}

std::string Expected(uint64_t from, uint64_t count)
{
    std::string bytes;
    for (uint64_t i = from; i < from + count && i < fileBytes; ++i)
        bytes.push_back(Byte_At(i));
    return bytes;
}

// One step: a seek (from the start, from the current place, or from the
// end), then a read of `count` bytes, which must give the file's bytes
// from `expectedAt` on.
struct step {
    std::ios::seekdir direction;
    int64_t offset;
    uint64_t count;
    uint64_t expectedAt;
};

std::string Read(std::istream& input, uint64_t count)
{
    std::string bytes(count, '\0');
    input.read(&bytes[0], static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(input.gcount()));
    return bytes;
}

TEST(InputBuffer, EverySeekAndReadGivesTheFilesBytes)
{
    const std::vector<step> steps = {
        {std::ios::beg, 0, 8, 0},                // the first read fills the buffer
        {std::ios::beg, 4, 4, 4},                // back, inside it
        {std::ios::cur, -6, 12, 2},              // relative, inside it
        {std::ios::beg, 162, 40, 162},           //
        {std::ios::end, 0, 0, fileBytes},        // the size, as Stream_Size asks it
        {std::ios::beg, 204, 12, 204},           // back into the buffer after the end
        {std::ios::beg, 65530, 20, 65530},       // across the buffer's end
        {std::ios::beg, 10, 4, 10},              // into the first buffer, read again
        {std::ios::beg, 1000, 100000, 1000},     // a large read past the buffer
        {std::ios::cur, 0, 16, 101000},          // goes on after it
        {std::ios::beg, 500, 10, 500},           //
        {std::ios::end, -5, 10, fileBytes - 5},  // the end: 5 bytes left
        {std::ios::beg, 123456, 3, 123456},      // far from every buffer
        {std::ios::cur, -100000, 7, 23459},      //
    };
    inputFile input(Test_File().c_str());
    for (const step& s : steps) {
        SCOPED_TRACE(std::to_string(s.offset) + " then " + std::to_string(s.count));
        input.clear();
        input.seekg(s.offset, s.direction);
        ASSERT_EQ(static_cast<int64_t>(input.tellg()), static_cast<int64_t>(s.expectedAt));
        EXPECT_EQ(Read(input, s.count), Expected(s.expectedAt, s.count));
        if (s.expectedAt + s.count <= fileBytes) {
            EXPECT_EQ(static_cast<uint64_t>(input.tellg()), s.expectedAt + s.count);
        }
    }
}

TEST(InputBuffer, SeeksOutsideTheFileFailOrReadNothing)
{
    inputFile input(Test_File().c_str());
    EXPECT_EQ(Read(input, 4), Expected(0, 4));
    input.seekg(-10, std::ios::beg);
    EXPECT_TRUE(input.fail());
    input.clear();
    // The place is unchanged.
    EXPECT_EQ(static_cast<int64_t>(input.tellg()), 4);
    EXPECT_EQ(Read(input, 4), Expected(4, 4));
    input.seekg(fileBytes + 10, std::ios::beg);
    EXPECT_EQ(Read(input, 4), "");
    EXPECT_TRUE(input.eof());
    input.clear();
    input.seekg(8, std::ios::beg);
    EXPECT_EQ(Read(input, 4), Expected(8, 4));
}

// The number of read calls this process has made, where the system counts
// them.
std::optional<uint64_t> Read_Calls()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    uint64_t value = 0;
    while (io >> name >> value) {
        if (name == "syscr:")
            return value;
    }
    return std::nullopt;
}

TEST(InputBuffer, GoingBackAndForthInTheFirstBytesReadsThemOnce)
{
    if (!Read_Calls())
        GTEST_SKIP() << "the system does not count read calls";
    inputFile input(Test_File().c_str());
    std::string seen;
    // Asking for the count reads too: as many calls each time.
    const uint64_t first = *Read_Calls();
    const uint64_t before = *Read_Calls();
    const uint64_t asking = before - first;
    // What a TIFF reader does with a header and its directories: small
    // reads here and there, each after a seek, and the file's size.
    for (uint64_t offset : {0, 4, 8, 162, 204, 214, 262, 274, 366, 494, 226, 238, 262, 250, 298, 194}) {
        input.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
        seen += Read(input, 12);
        input.seekg(0, std::ios::end);
        EXPECT_EQ(static_cast<uint64_t>(input.tellg()), fileBytes);
    }
    const uint64_t after = *Read_Calls();
    EXPECT_EQ(after - before - asking, 1u);
    std::string expected;
    for (uint64_t offset : {0, 4, 8, 162, 204, 214, 262, 274, 366, 494, 226, 238, 262, 250, 298, 194})
        expected += Expected(offset, 12);
    EXPECT_EQ(seen, expected);
}

}  // namespace
