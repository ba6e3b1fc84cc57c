// The pieces of safe file handling, in-process: names of temporary files,
// links followed to their target, output files that are committed,
// dropped or failed, and the descriptor streams beneath them.

#include "output/fd_streams.h"
#include "output/file_identity.h"
#include "output/output_file.h"
#include "output/temporary_files.h"
#include "run/early_picture.h"
#include "run/input_file.h"
#include "run/picture_slots.h"
#include "tests/support/capture_stream.h"
#include "tests/support/fail_hook.h"
#include "tests/support/run_process.h"
#include "tests/support/tiff_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <istream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Declare it before the objects that use files in it: locals are destroyed in reverse order, so
// the folder is then removed last, with everything in it.
struct scratchDir {
    std::string path = Make_Temp_Dir();
    ~scratchDir() { fs::remove_all(path); }
    // Joins the text without tidying it, so a name such as "sub/../new.ppm" reaches the tested
    // code as spelled.
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Dot files are listed too, which is how a hidden temporary file shows up in the counts. The names
// are sorted because a directory iterator gives them in no fixed order.
std::vector<std::string> Names_In(const std::string& dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileNames, DirectoryAndBase)
{
    struct row {
        std::string name, directory, base;
    };
    // A name without a slash lies in ".", and a file in the root keeps "/" as its folder instead
    // of an empty text. A trailing slash leaves the base empty.
    const row rows[] = {
        {"nef.ppm", ".", "nef.ppm"},
        {"out/nef.ppm", "out", "nef.ppm"},
        {"/nef.ppm", "/", "nef.ppm"},
        {"/a/b/c.ppm", "/a/b", "c.ppm"},
        {"a/", "a", ""},
        {"./x", ".", "x"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(Directory_Of(r.name), r.directory) << r.name;
        EXPECT_EQ(Base_Of(r.name), r.base) << r.name;
    }
}

TEST(FileNames, TemporaryBesideTheTarget)
{
    struct row {
        std::string target;
        std::string pattern;
    };
    // The temporary name stays in the target's folder, starts with a dot and ends in ".part", with
    // six letters or digits between. In the root the folder is not followed by a second slash.
    const row rows[] = {
        {"nef.ppm", R"(\./\.nef\.ppm\.[A-Za-z0-9]{6}\.part)"},
        {"out/pic.ppm", R"(out/\.pic\.ppm\.[A-Za-z0-9]{6}\.part)"},
        {"/pic.ppm", R"(/\.pic\.ppm\.[A-Za-z0-9]{6}\.part)"},
    };
    for (const row& r : rows)
        EXPECT_TRUE(std::regex_match(Temporary_Name_For(r.target), std::regex(r.pattern)))
            << Temporary_Name_For(r.target);
    // Two calls for one target must differ, or two writers of the same file would share a
    // temporary.
    EXPECT_NE(Temporary_Name_For("nef.ppm"), Temporary_Name_For("nef.ppm"));
}

TEST(FileNames, LinksAreFollowedToTheirTarget)
{
    scratchDir dir;
    fs::create_directory(dir / "real");
    Write_File(dir / "real/file", "x");
    fs::create_symlink("real/file", dir / "relative");
    fs::create_symlink(dir / "relative", dir / "absolute");  // a link to a link
    // A relative link counts from the folder that holds it. So toDangling leads to real/dangling,
    // and its "missing" means real/missing, not a file beside toDangling.
    fs::create_symlink("missing", dir / "real/dangling");
    fs::create_symlink("real/dangling", dir / "toDangling");
    // A link can be made before its target exists, which is what allows the two to point at each
    // other.
    fs::create_symlink("loopA", dir / "loopB");
    fs::create_symlink("loopB", dir / "loopA");
    struct row {
        std::string name, target;
    };
    const row rows[] = {
        {dir / "real/file", dir / "real/file"},
        {dir / "relative", dir / "real/file"},
        {dir / "absolute", dir / "real/file"},
        // The last link may name a file still to be made.
        {dir / "toDangling", dir / "real/missing"},
        {dir / "nothing", dir / "nothing"},
        // Links that loop stand for themselves; opening them says why.
        {dir / "loopA", dir / "loopA"},
    };
    for (const row& r : rows)
        EXPECT_EQ(Link_Target(r.name), r.target) << r.name;
}

// Existing files are the same when they are one file on disk, whatever the names, so the hard link
// and the symbolic link both match. Names of files still to be made match when they lead to the
// same place.
TEST(FileNames, SameOutputFile)
{
    scratchDir dir;
    Write_File(dir / "a.ppm", "a");
    Write_File(dir / "b.ppm", "b");
    fs::create_hard_link(dir / "a.ppm", dir / "hard.ppm");
    fs::create_symlink("a.ppm", dir / "soft.ppm");
    // The folder has to exist for "sub/../new.ppm" to lead back to the scratch folder.
    fs::create_directory(dir / "sub");
    struct row {
        std::string image, histogram;
        bool same;
    };
    const row rows[] = {
        {dir / "a.ppm", dir / "a.ppm", true},
        {dir / "a.ppm", dir / "b.ppm", false},
        {dir / "a.ppm", dir / "hard.ppm", true},
        {dir / "soft.ppm", dir / "a.ppm", true},
        {dir / "new.ppm", dir / "sub/../new.ppm", true},
        {dir / "new.ppm", dir / "sub/new.ppm", false},
        {dir / "new.ppm", dir / "a.ppm", false},
        // "-" is standard output for the picture, a file for the histogram.
        {"-", dir / "-", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(Same_Output_File(r.image, r.histogram), r.same) << r.image << " / " << r.histogram;
}

TEST(OutputFile, CommitReplacesTheOldFile)
{
    scratchDir dir;
    Write_File(dir / "pic.ppm", "old");
    const std::string name = dir / "pic.ppm";
    outputFile file(name.c_str(), "output file");
    file.Open() << "new bytes";
    file.Close();
    // Closed but not committed: the name still holds the old file.
    EXPECT_TRUE(file.Pending());
    EXPECT_EQ(Read_File(name), "old");
    // The two names are the old picture and the temporary file that holds the new bytes.
    EXPECT_EQ(Names_In(dir.path).size(), 2u);
    file.Commit();
    EXPECT_FALSE(file.Pending());
    EXPECT_EQ(Read_File(name), "new bytes");
    EXPECT_EQ(Names_In(dir.path), std::vector<std::string>{"pic.ppm"});
}

TEST(OutputFile, DroppedBeforeTheCommitLeavesNothing)
{
    scratchDir dir;
    Write_File(dir / "pic.ppm", "old");
    const std::string name = dir / "pic.ppm";
    // This name has no old file behind it, so after the drop nothing may exist under it.
    const std::string fresh = dir / "fresh.ppm";
    {
        outputFile file(name.c_str(), "output file");
        file.Open() << "new bytes";
        file.Close();
        // This one is dropped while still open and the other after its Close, so the clean-up is
        // checked in both states.
        outputFile other(fresh.c_str(), "histogram");
        other.Open() << "never seen";
    }
    EXPECT_EQ(Read_File(name), "old");
    EXPECT_EQ(Names_In(dir.path), std::vector<std::string>{"pic.ppm"});
}

// A run that fails through Fail, as a batch of conversions sees it: the
// temporary file goes, the old file stays.
TEST(OutputFile, AFailedWriteRemovesTheTemporary)
{
    scratchDir dir;
    Write_File(dir / "pic.ppm", "old");
    const std::string name = dir / "pic.ppm";
    // While the hook is in place a failure arrives as an exception carrying the exit status, so
    // the test can go on to look at the folder.
    failHook hook;
    streamCapture err(std::cerr);
    try {
        outputFile file(name.c_str(), "output file");
        file.Open() << "new bytes";
        // An open descriptor outlives the removal of its name, so writing still works. The loss is
        // noticed only when the file is next reached by name, which gives ENOENT.
        Remove_Registered_Temporaries();  // as the disk might lose it
        file.Close();
        file.Commit();
        FAIL() << "the commit of a vanished file succeeded";
    } catch (const failedRun& failed) {
        EXPECT_EQ(failed.status, 2);
    }
    // The second constructor argument supplies the words "output file" in this message; the next
    // test passes "histogram" and gets that word instead.
    EXPECT_EQ(err.Text(), "Unable to write output file '" + name + "': " + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(Read_File(name), "old");
    EXPECT_EQ(Names_In(dir.path), std::vector<std::string>{"pic.ppm"});
}

TEST(OutputFile, WritesToAFullDeviceFail)
{
    failHook hook;
    streamCapture err(std::cerr);
    try {
        // On Linux every write to /dev/full fails with ENOSPC. The error may come while the text
        // is streamed or when Close empties the buffer, but it has to be out by the end of Close,
        // since no Commit follows.
        outputFile file("/dev/full", "histogram");
        file.Open() << std::string(100000, 'x');
        file.Close();
        FAIL() << "writing /dev/full succeeded";
    } catch (const failedRun& failed) {
        EXPECT_EQ(failed.status, 2);
    }
    EXPECT_EQ(err.Text(), "Unable to write histogram '/dev/full': " + std::string(std::strerror(ENOSPC)) + "\n");
}

TEST(FdStreams, OutputKeepsTheFirstError)
{
    const int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    fdOutputBuffer buffer(fd);
    std::ostream out(&buffer);
    // The flush is needed: a line this short could otherwise sit in the buffer, and no write would
    // have failed yet.
    out << "a line" << std::flush;
    EXPECT_FALSE(out.good());
    EXPECT_EQ(buffer.Error(), ENOSPC);
    close(fd);
}

TEST(FdStreams, InputSeeksAndReadsLikeAFileStream)
{
    scratchDir dir;
    std::string bytes;
    // Adding i / 256 keeps neighbouring stretches of 256 bytes from being equal: byte 0 is 0 and
    // byte 256 is 1. A read that is off by 256 bytes therefore shows up.
    for (int i = 0; i < 300000; ++i)
        bytes += static_cast<char>(i * 7 + i / 256);
    Write_File(dir / "data", bytes);
    const int fd = open((dir / "data").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    fdInputBuffer buffer(fd);
    std::istream in(&buffer);

    char small[4];
    in.read(small, 4);
    EXPECT_EQ(std::string(small, 4), bytes.substr(0, 4));
    // The position is that of the reader, however far ahead the buffer has read from the
    // descriptor.
    EXPECT_EQ(static_cast<long>(in.tellg()), 4);
    // A read larger than the buffer, across what is buffered.
    std::string large(200000, '\0');
    in.read(&large[0], 200000);
    EXPECT_EQ(large, bytes.substr(4, 200000));
    EXPECT_EQ(static_cast<long>(in.tellg()), 200004);
    // Ten back from 200004 is 199994, so the seek has to count from the reader's position and not
    // from the descriptor's.
    in.seekg(-10, std::ios::cur);
    in.read(small, 4);
    EXPECT_EQ(std::string(small, 4), bytes.substr(199994, 4));
    in.seekg(0, std::ios::end);
    EXPECT_EQ(static_cast<long>(in.tellg()), 300000);
    // Only two bytes are left from here, so the read of four comes up short and puts the stream in
    // a failed state. That is why this step comes last.
    in.seekg(299998, std::ios::beg);
    in.read(small, 4);
    EXPECT_EQ(in.gcount(), 2);
    EXPECT_EQ(std::string(small, 2), bytes.substr(299998, 2));
    close(fd);
}

// Each constructor runs in a child process, because a refusal ends the process with status 2.
TEST(InputFileDeathTest, RefusesWhatIsNoRegularFile)
{
    scratchDir dir;
    // An ordinary open of a pipe for reading waits until someone writes to it. Nobody does here,
    // so the refusal must come without that wait.
    mkfifo((dir / "fifo").c_str(), 0644);
    const std::string fifo = dir / "fifo";
    EXPECT_EXIT(inputFile input(fifo.c_str()), ::testing::ExitedWithCode(2),
                "^Input file '" + fifo + "' is not a regular file\n$");
    EXPECT_EXIT(inputFile input("/dev/zero"), ::testing::ExitedWithCode(2),
                "^Input file '/dev/zero' is not a regular file\n$");
    const std::string missing = dir / "missing.nef";
    EXPECT_EXIT(inputFile input(missing.c_str()), ::testing::ExitedWithCode(2),
                "^Failed to open NEF input file '" + missing + "':n" + std::strerror(ENOENT) + "\n$");
}

TEST(InputFile, ReadsARegularFileAndKnowsWhichItIs)
{
    scratchDir dir;
    // The length is given because the fourth byte is a zero, at which a plain literal would end.
    Write_File(dir / "in.nef", std::string("II*\0", 4));
    inputFile input((dir / "in.nef").c_str());
    char bytes[4];
    input.read(bytes, 4);
    EXPECT_EQ(input.gcount(), 4);
    EXPECT_EQ(std::string(bytes, 3), "II*");
    // The identity is checked for presence before it is read. It then has to match the one held by
    // the open input, which ties the name to the very file being read.
    EXPECT_TRUE(Identity_Of(dir / "in.nef") && *Identity_Of(dir / "in.nef") == input.Identity());
    input.Close();
    EXPECT_FALSE(input.read(bytes, 1));
}

}  // namespace

// ---- The picture written while its rows are made ------------------------

namespace {

// Two rows of two pixels, then the rows handed over one at a time.
const unsigned char earlyBytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// A binary PPM: the header with width, height and largest value, then 2 x 2 pixels of three bytes,
// which makes the 12 bytes above.
const std::string earlyFile = std::string("P6\n2 2\n255\n") + std::string(earlyBytes, earlyBytes + 12);

}  // namespace

TEST(EarlyPicture, IsHiddenUntilCommittedThenWhole)
{
    scratchDir dir;
    Write_File(dir / "pic.ppm", "old");
    // Gives the old file a mode that a newly made one would be unlikely to have, so the check at
    // the end shows that the mode was carried over.
    chmod((dir / "pic.ppm").c_str(), 0640);
    const std::string name = dir / "pic.ppm";
    std::ostringstream progress;
    {
        earlyPicture picture(name.c_str(), 2, 2);
        // The count is the total of rows ready so far, always with the pointer to the first row.
        // The call with 2 below adds only the second row, bytes 7 to 12.
        picture.Rows_Ready(earlyBytes, 1);
        EXPECT_EQ(Read_File(name), "old");
        EXPECT_EQ(Names_In(dir.path).size(), 2u);  // the old file and a hidden temporary one
        picture.Rows_Ready(earlyBytes, 2);
        ASSERT_TRUE(picture.Finish(progress));
        EXPECT_EQ(progress.str(), "Writing PPM data (" + name + ")\n");
        EXPECT_EQ(Read_File(name), "old");
        picture.Commit();
    }
    EXPECT_EQ(Read_File(name), earlyFile);
    EXPECT_EQ(Names_In(dir.path), std::vector<std::string>{"pic.ppm"});
    struct stat status { };
    ASSERT_EQ(stat(name.c_str(), &status), 0);
    // The mask leaves the permission bits and drops those for the file type.
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// Where the picture would not go to a temporary file, or the rows never
// all came, nothing is left and the caller writes the picture at its turn.
TEST(EarlyPicture, LeavesNothingWhereItCannotFinish)
{
    scratchDir dir;
    Write_File(dir / "pic.ppm", "old");
    const std::string name = dir / "pic.ppm";
    std::ostringstream progress;
    {
        earlyPicture picture(name.c_str(), 2, 2);
        picture.Rows_Ready(earlyBytes, 1);
        EXPECT_FALSE(picture.Finish(progress));
    }
    {
        earlyPicture picture(name.c_str(), 2, 2);
        picture.Rows_Ready(earlyBytes, 2);
    }  // dropped without finishing
    EXPECT_EQ(Names_In(dir.path), std::vector<std::string>{"pic.ppm"});
    EXPECT_EQ(Read_File(name), "old");

    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The empty name is left to its open to refuse, as opening "" does.
    for (const std::string& target : {fifo, std::string("/dev/null"), std::string("-"), std::string()}) {
        SCOPED_TRACE(target);
        earlyPicture picture(target.c_str(), 2, 2);
        picture.Rows_Ready(earlyBytes, 2);
        EXPECT_FALSE(picture.Finish(progress));
    }
    EXPECT_EQ(Names_In(dir.path), (std::vector<std::string>{"fifo", "pic.ppm"}));
    EXPECT_EQ(progress.str(), "");
}

namespace {

// Posts the first `rows` rows of earlyBytes (two rows of six bytes) to the
// picture's slots, a row a slot.
void Post_Rows(pictureSlots& slots, int rows)
{
    for (int row = 0; row < rows; ++row) {
        unsigned char* const slot = slots.Take();
        std::memcpy(slot, earlyBytes + 6 * row, 6);
        slots.Post(slot, 6);
    }
    slots.Close();
}

}  // namespace

TEST(EarlyPicture, ThroughSlotsTheBytesAreWrittenAsPosted)
{
    scratchDir dir;
    Write_File(dir / "pic.ppm", "old");
    const std::string name = dir / "pic.ppm";
    std::ostringstream progress;
    {
        earlyPicture picture(name.c_str(), 2, 2, 1, true);
        pictureSlots* const slots = picture.Slots();
        ASSERT_NE(slots, nullptr);
        ASSERT_TRUE(slots->Allocate(6));
        Post_Rows(*slots, 2);
        ASSERT_TRUE(picture.Finish(progress));
        EXPECT_EQ(progress.str(), "Writing PPM data (" + name + ")\n");
        EXPECT_EQ(Read_File(name), "old");
        picture.Commit();
    }
    EXPECT_EQ(Read_File(name), earlyFile);
    EXPECT_EQ(Names_In(dir.path), std::vector<std::string>{"pic.ppm"});

    // A turned picture, or one that would not go to a temporary file,
    // takes its rows whole as before.
    EXPECT_EQ(earlyPicture(name.c_str(), 2, 2, 2, true).Slots(), nullptr);
    EXPECT_EQ(earlyPicture("/dev/null", 2, 2, 1, true).Slots(), nullptr);
    EXPECT_EQ(earlyPicture(name.c_str(), 2, 2, 1).Slots(), nullptr);
}

// Bytes through slots are gone once written, so a picture that fell short
// is not written again at its turn: the run ends there, after the line the
// writing prints, and leaves the old file.
TEST(EarlyPicture, ThroughSlotsAPictureThatFellShortEndsTheRun)
{
    scratchDir dir;
    Write_File(dir / "pic.ppm", "old");
    const std::string name = dir / "pic.ppm";
    std::ostringstream progress;
    failHook hook;
    streamCapture err(std::cerr);
    try {
        earlyPicture picture(name.c_str(), 2, 2, 1, true);
        ASSERT_NE(picture.Slots(), nullptr);
        ASSERT_TRUE(picture.Slots()->Allocate(6));
        Post_Rows(*picture.Slots(), 1);
        picture.Finish(progress);
        FAIL() << "a picture short of a row was finished";
    } catch (const failedRun& failed) {
        EXPECT_EQ(failed.status, 2);
    }
    EXPECT_EQ(progress.str(), "Writing PPM data (" + name + ")\n");
    EXPECT_EQ(err.Text(), "Unable to write output file '" + name + "': " + std::strerror(EIO) + "\n");
    EXPECT_EQ(Read_File(name), "old");
    EXPECT_EQ(Names_In(dir.path), std::vector<std::string>{"pic.ppm"});
}
