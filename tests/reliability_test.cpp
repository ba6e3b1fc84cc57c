// What kelvo guarantees, run as a process: it never writes over its
// input, a name holds either what it held before or the whole new image,
// non-regular inputs are refused without waiting, lost standard output is
// a failure, the picture can go to standard output, and a conversion that
// cannot have its memory is refused before it starts. Each case compares
// the status, both streams and the files of the directory before and
// after; faults are injected where the system cannot fail on demand.

#include "tests/support/nef_writer.h"
#include "tests/support/other_user.h"
#include "tests/support/run_process.h"
#include "tests/support/tiff_builder.h"
#include "tests/support/sanitizer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string oldPicture = "an old picture\n";
const std::string oldHistogram = "an old histogram\n";

// A directory for one case (new, or made at the path given), removed
// afterwards.
struct scratchDir {
    std::string path;
    scratchDir() : path(Make_Temp_Dir()) { }
    explicit scratchDir(const std::string& made) : path(made) { fs::create_directory(path); }
    ~scratchDir()
    {
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A file's bytes as a short text that two different files practically
// never share: small files as they are, large ones by their size and a
// 64-bit FNV-1a hash (a failure then prints a line, not megabytes).
std::string Summary_Of(const std::string& bytes)
{
    if (bytes.size() <= 64)
        return bytes;
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : bytes)
        hash = (hash ^ byte) * 1099511628211ull;
    return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(hash);
}

// Everything in a directory: regular files by their bytes, links by their
// targets, anything else by its kind.
std::map<std::string, std::string> Listing(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        const fs::file_status status = fs::symlink_status(entry.path());
        if (fs::is_symlink(status))
            files[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (fs::is_regular_file(status))
            files[name] = Summary_Of(Read_File(entry.path().string()));
        else if (fs::is_directory(status))
            files[name] = "directory";
        else
            files[name] = "special";
    }
    return files;
}

// width x height sites of the 12-bit value 2048: 0.5 in every channel,
// which the default run takes to the luminance 0.786963 in every pixel.
std::string Grey_NEF(uint32_t width, uint32_t height)
{
    nefFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.samples.assign(uint64_t{width} * height, 2048);
    return Build_NEF(fixture);
}

const std::string greyRange = "0.786963 - 0.786963\n";

std::string Small_NEF() { return Grey_NEF(16, 16); }

// The 16 x 16 input, an old picture and an old histogram.
void Usual_Files(const scratchDir& dir)
{
    Write_File(dir / "in.nef", Small_NEF());
    Write_File(dir / "nef.ppm", oldPicture);
    Write_File(dir / "histo.pgm", oldHistogram);
}

processResult Run_In(const scratchDir& dir, const std::vector<std::string>& arguments,
                     const std::function<void()>& prepare = {})
{
    return Run_Process_Prepared(KELVO_BINARY, arguments, dir.path, prepare);
}

// Child preparations.
void Stdout_To(const char* path)
{
    const int fd = open(path, O_WRONLY);
    dup2(fd, STDOUT_FILENO);
}

void Stdout_To_Closed_Pipe()
{
    int ends[2];
    if (pipe(ends) != 0)
        _exit(126);
    close(ends[0]);
    dup2(ends[1], STDOUT_FILENO);
}

// Files may grow to `bytes`; beyond, a write fails with EFBIG.
void Files_Up_To(rlim_t bytes)
{
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}

const std::string stdoutFull = std::string("Error writing standard output: ") + std::strerror(ENOSPC) + "\n";
const std::string progressOf16 = "Reading NEF Data\n"
                                 "Interpolating [-4,-4] - [12x12] (gradlumin): .\n"
                                 "Color correcting to sRGB...\n"
                                 "Applying gamma/scaling...\n"
                                 "Determining data range: ";

// A run that must leave the directory exactly as it found it.
struct untouchedCase {
    const char* name;
    std::function<void(const scratchDir&)> setup;  // after Usual_Files
    std::vector<std::string> arguments;
    std::function<void()> prepare;
    std::string out;
    std::string err;
    bool errIsEnd = false;  // err is only the end of what standard error gets
};

const std::vector<untouchedCase>& Untouched_Cases()
{
    static const std::vector<untouchedCase> cases = {
        // The input is never an output.
        {"OutputIsTheInput", {}, {"--outfile=in.nef", "in.nef"}, {}, "", "Output file 'in.nef' is the input file\n"},
        {"OutputLinksToTheInput",
         [](const scratchDir& dir) { fs::create_symlink("in.nef", dir / "out.ppm"); },
         {"--outfile=out.ppm", "in.nef"},
         {},
         "",
         "Output file 'out.ppm' is the input file\n"},
        {"HistogramLinksToTheInput",
         [](const scratchDir& dir) { fs::create_symlink("in.nef", dir / "link.nef"); },
         {"--hist=yes", "--histfile=link.nef", "in.nef"},
         {},
         "",
         "Output file 'link.nef' is the input file\n"},
        {"InputThroughALinkIsTheOutput",
         [](const scratchDir& dir) { fs::create_symlink("in.nef", dir / "link.nef"); },
         {"--outfile=./in.nef", "link.nef"},
         {},
         "",
         "Output file './in.nef' is the input file\n"},
        {"PictureOnStandardOutputIsTheInput",
         {},
         {"--outfile=-", "in.nef"},
         [] {
             const int fd = open("in.nef", O_WRONLY | O_APPEND);
             dup2(fd, STDOUT_FILENO);
         },
         "",
         "Output file '-' is the input file\n"},
        {"BothOutputsOneExistingFile",
         {},
         {"--hist=yes", "--histfile=./nef.ppm", "in.nef"},
         {},
         "",
         "Output files 'nef.ppm' and './nef.ppm' are the same file\n"},

        // Inputs that are no regular file, refused before any wait.
        {"FifoInput",
         [](const scratchDir& dir) { mkfifo((dir / "fifo").c_str(), 0644); },
         {"fifo"},
         {},
         "",
         "Input file 'fifo' is not a regular file\n"},
        {"DeviceInput", {}, {"/dev/null"}, {}, "", "Input file '/dev/null' is not a regular file\n"},
        {"SocketInput",
         [](const scratchDir& dir) {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = dir / "socket";
             std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
             bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
             close(fd);
         },
         {"socket"},
         {},
         "",
         "Input file 'socket' is not a regular file\n"},
        // A directory keeps the message it always had.
        {"DirectoryInput",
         [](const scratchDir& dir) { fs::create_directory(dir / "sub"); },
         {"sub"},
         {},
         "",
         "Reading NEF Data\nRead failed: " + std::string(std::strerror(EISDIR)) + "\n"},
        {"EmptyInput",
         [](const scratchDir& dir) { Write_File(dir / "empty.nef", ""); },
         {"empty.nef"},
         {},
         "",
         "Reading NEF Data\nRead failed: unexpected end of file\n"},
        {"ShortInput",
         [](const scratchDir& dir) { Write_File(dir / "short.nef", "II*"); },
         {"short.nef"},
         {},
         "",
         "Reading NEF Data\nRead failed: unexpected end of file\n"},

        // Standard output that cannot be written.
        {"HelpToAFullDisk", {}, {"--help"}, [] { Stdout_To("/dev/full"); }, "", stdoutFull},
        {"ShowToAFullDisk", {}, {"--show", "in.nef"}, [] { Stdout_To("/dev/full"); }, "", stdoutFull},
        {"RangeToAFullDisk",
         {},
         {"--hist=yes", "in.nef"},
         [] { Stdout_To("/dev/full"); },
         "",
         progressOf16 + stdoutFull},
        {"RangeToAClosedStream",
         {},
         {"in.nef"},
         [] { close(STDOUT_FILENO); },
         "",
         progressOf16 + "Error writing standard output: " + std::strerror(EBADF) + "\n"},
        {"RangeToAClosedPipe",
         {},
         {"in.nef"},
         Stdout_To_Closed_Pipe,
         "",
         progressOf16 + "Error writing standard output: " + std::strerror(EPIPE) + "\n"},

        // Output files that cannot be written: the old ones stay.
        {"PictureCannotBeCreated",
         {},
         {"--hist=yes", "--outfile=nodir/x.ppm", "in.nef"},
         {},
         greyRange,
         "Writing histogram (histo.pgm)\nWriting PPM data (nodir/x.ppm)\nUnable to open output file 'nodir/x.ppm': " +
             std::string(std::strerror(ENOENT)) + "\n",
         true},
        // The empty name fails at its open, as opening "" does, and so do
        // names under a file and a folder's name.
        {"EmptyPictureName",
         {},
         {"--hist=yes", "--outfile=", "in.nef"},
         {},
         greyRange,
         "Writing histogram (histo.pgm)\nWriting PPM data ()\nUnable to open output file '': " +
             std::string(std::strerror(ENOENT)) + "\n",
         true},
        {"EmptyHistogramName",
         {},
         {"--hist=yes", "--histfile=", "in.nef"},
         {},
         greyRange,
         "Writing histogram ()\nUnable to open histogram '': " + std::string(std::strerror(ENOENT)) + "\n",
         true},
        {"HistogramUnderAFile",
         {},
         {"--hist=yes", "--histfile=in.nef/h.pgm", "in.nef"},
         {},
         greyRange,
         "Writing histogram (in.nef/h.pgm)\nUnable to open histogram 'in.nef/h.pgm': " +
             std::string(std::strerror(ENOTDIR)) + "\n",
         true},
        {"PictureIsAFolder",
         [](const scratchDir& dir) { fs::create_directory(dir / "sub"); },
         {"--outfile=sub", "in.nef"},
         {},
         greyRange,
         "Writing PPM data (sub)\nUnable to open output file 'sub': " + std::string(std::strerror(EISDIR)) + "\n",
         true},
        // The histogram (51 214 bytes) fits under the limit, the picture
        // of 396 x 296 pixels (351 665 bytes) does not.
        {"DiskFullWhileWritingThePicture",
         [](const scratchDir& dir) { Write_File(dir / "in.nef", Grey_NEF(400, 300)); },
         {"--hist=yes", "in.nef"},
         [] { Files_Up_To(100000); },
         greyRange,
         "Writing histogram (histo.pgm)\nWriting PPM data (nef.ppm)\nUnable to write output file 'nef.ppm': " +
             std::string(std::strerror(EFBIG)) + "\n",
         true},
        {"DiskFullWhileWritingTheHistogram",
         {},
         {"--hist=yes", "in.nef"},
         [] { Files_Up_To(50000); },
         greyRange,
         "Writing histogram (histo.pgm)\nUnable to write histogram 'histo.pgm': " + std::string(std::strerror(EFBIG)) +
             "\n",
         true},
    };
    return cases;
}

void PrintTo(const untouchedCase& row, std::ostream* out) { *out << row.name; }

class UntouchedDirectory : public testing::TestWithParam<untouchedCase> { };

TEST_P(UntouchedDirectory, EndsWithItsMessageAndLeavesEveryFile)
{
    const untouchedCase& row = GetParam();
    scratchDir dir;
    Usual_Files(dir);
    if (row.setup)
        row.setup(dir);
    const std::map<std::string, std::string> before = Listing(dir.path);

    const processResult result = Run_In(dir, row.arguments, row.prepare);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, row.out);
    if (row.errIsEnd) {
        ASSERT_GE(result.err.size(), row.err.size()) << result.err;
        EXPECT_EQ(result.err.substr(result.err.size() - row.err.size()), row.err);
    } else {
        EXPECT_EQ(result.err, row.err);
    }
    EXPECT_EQ(Listing(dir.path), before);
}

INSTANTIATE_TEST_SUITE_P(Refusals, UntouchedDirectory, testing::ValuesIn(Untouched_Cases()),
                         [](const testing::TestParamInfo<untouchedCase>& info) {
                             return std::string(info.param.name);
                         });

// Two names that are one file still to be made, spelled differently.
TEST(OutputNames, OneNewFileByTwoNames)
{
    scratchDir dir;
    Usual_Files(dir);
    fs::create_directory(dir / "sub");
    const std::map<std::string, std::string> before = Listing(dir.path);
    const processResult result =
        Run_In(dir, {"--hist=yes", "--outfile=sub/new.ppm", "--histfile=./sub/../sub/new.ppm", "in.nef"});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Output files 'sub/new.ppm' and './sub/../sub/new.ppm' are the same file\n");
    EXPECT_EQ(Listing(dir.path), before);
    EXPECT_TRUE(Listing(dir / "sub").empty());
}

// A reference run of the usual files, to which the other runs compare.
struct referenceRun {
    processResult result;
    std::string picture;
    std::string histogram;
};

referenceRun Reference(const std::string& nef, const std::vector<std::string>& options)
{
    scratchDir dir;
    Write_File(dir / "in.nef", nef);
    std::vector<std::string> arguments = options;
    arguments.push_back("in.nef");
    referenceRun run;
    run.result = Run_In(dir, arguments);
    run.picture = Read_File(dir / "nef.ppm");
    run.histogram = Read_File(dir / "histo.pgm");
    return run;
}

TEST(ConversionOutput, ReplacesOldFilesWithCompleteOnes)
{
    const referenceRun reference = Reference(Small_NEF(), {"--hist=yes"});
    ASSERT_EQ(reference.result.exitStatus, 0) << reference.result.err;
    ASSERT_EQ(reference.picture.substr(0, 11), "P6\n12 12\n25");
    ASSERT_EQ(reference.histogram.size(), 14u + 256 * 200);

    scratchDir dir;
    Usual_Files(dir);
    fs::permissions(dir / "nef.ppm", fs::perms(0640), fs::perm_options::replace);
    const processResult result = Run_In(dir, {"--hist=yes", "in.nef"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, greyRange);
    EXPECT_EQ(result.err, reference.result.err);
    const std::map<std::string, std::string> expected = {{"in.nef", Summary_Of(Small_NEF())},
                                                         {"nef.ppm", Summary_Of(reference.picture)},
                                                         {"histo.pgm", Summary_Of(reference.histogram)}};
    EXPECT_EQ(Listing(dir.path), expected);
    // The picture keeps the permissions of the file it replaced.
    EXPECT_EQ(fs::status(dir / "nef.ppm").permissions(), fs::perms(0640));
}

TEST(ConversionOutput, NewFilesGetTheUsualPermissions)
{
    scratchDir dir;
    Write_File(dir / "in.nef", Small_NEF());
    const processResult result = Run_In(dir, {"--hist=yes", "in.nef"}, [] { umask(027); });
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(fs::status(dir / "nef.ppm").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::status(dir / "histo.pgm").permissions(), fs::perms(0640));
}

TEST(ConversionOutput, ThroughALinkTheTargetIsReplaced)
{
    const referenceRun reference = Reference(Small_NEF(), {});
    scratchDir dir;
    Write_File(dir / "in.nef", Small_NEF());
    fs::create_directory(dir / "real");
    Write_File(dir / "real/picture.ppm", oldPicture);
    fs::create_symlink("real/picture.ppm", dir / "out.ppm");
    // A dangling link: the file it names is made.
    fs::create_symlink("real/histogram.pgm", dir / "hist.pgm");
    const processResult result = Run_In(dir, {"--outfile=out.ppm", "--hist=yes", "--histfile=hist.pgm", "in.nef"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(fs::read_symlink(dir / "out.ppm"), "real/picture.ppm");
    EXPECT_EQ(fs::read_symlink(dir / "hist.pgm"), "real/histogram.pgm");
    const std::map<std::string, std::string> real = Listing(dir / "real");
    ASSERT_EQ(real.size(), 2u);
    EXPECT_EQ(real.at("picture.ppm"), Summary_Of(reference.picture));
    EXPECT_EQ(Read_File(dir / "real/histogram.pgm").size(), 14u + 256 * 200);
}

TEST(ConversionOutput, AFileWithOtherLinksIsWrittenInPlace)
{
    const referenceRun reference = Reference(Small_NEF(), {});
    scratchDir dir;
    Write_File(dir / "in.nef", Small_NEF());
    Write_File(dir / "nef.ppm", oldPicture);
    fs::create_hard_link(dir / "nef.ppm", dir / "other.ppm");
    const processResult result = Run_In(dir, {"in.nef"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(Read_File(dir / "nef.ppm"), reference.picture);
    EXPECT_EQ(Read_File(dir / "other.ppm"), reference.picture);
    EXPECT_EQ(fs::hard_link_count(dir / "nef.ppm"), 2u);
}

// Permissions bind no superuser: run as one, the child gives itself up
// to the unprivileged user "nobody" first. That user may not reach the
// checkout or $TMPDIR, so the case and a copy of the program are in a
// folder under /tmp that every user may enter. Another user runs as
// itself, which permissions bind already.
struct unprivilegedRun {
    reachableCopy copy;
    scratchDir dir{copy.path + "/case"};

    processResult Run(const std::vector<std::string>& arguments) const
    {
        return Run_Process_Prepared(copy.program, arguments, dir.path, Become_Nobody_If_Superuser);
    }
};

const char* const rootStaysRoot = "this superuser cannot give itself up to uid 65534, and permissions do not bind it";

void Open_To_Everyone(const scratchDir& dir)
{
    fs::permissions(dir.path, fs::perms(0777), fs::perm_options::replace);
    fs::permissions(dir / "in.nef", fs::perms(0644), fs::perm_options::replace);
}

TEST(ConversionOutput, ReadOnlyOutputKeepsItsFailure)
{
    if (geteuid() == 0 && !Can_Become_Nobody())
        GTEST_SKIP() << rootStaysRoot;
    unprivilegedRun run;
    const scratchDir& dir = run.dir;
    Usual_Files(dir);
    Open_To_Everyone(dir);
    fs::permissions(dir / "nef.ppm", fs::perms(0444), fs::perm_options::replace);
    const std::map<std::string, std::string> before = Listing(dir.path);
    const processResult result = run.Run({"in.nef"});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, greyRange);
    const std::string end =
        "Writing PPM data (nef.ppm)\nUnable to open output file 'nef.ppm': " + std::string(std::strerror(EACCES)) +
        "\n";
    ASSERT_GE(result.err.size(), end.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - end.size()), end);
    EXPECT_EQ(Listing(dir.path), before);
}

TEST(ConversionOutput, ADirectoryWithoutRoomForATemporaryIsWrittenInPlace)
{
    if (geteuid() == 0 && !Can_Become_Nobody())
        GTEST_SKIP() << rootStaysRoot;
    const referenceRun reference = Reference(Small_NEF(), {});
    unprivilegedRun run;
    const scratchDir& dir = run.dir;
    Write_File(dir / "in.nef", Small_NEF());
    Open_To_Everyone(dir);
    fs::create_directory(dir / "locked");
    Write_File(dir / "locked/nef.ppm", oldPicture);
    fs::permissions(dir / "locked/nef.ppm", fs::perms(0666), fs::perm_options::replace);
    fs::permissions(dir / "locked", fs::perms(0555), fs::perm_options::replace);
    const processResult result = run.Run({"--outfile=locked/nef.ppm", "in.nef"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(Read_File(dir / "locked/nef.ppm"), reference.picture);
    EXPECT_EQ(Listing(dir / "locked").size(), 1u);
    fs::permissions(dir / "locked", fs::perms::owner_all, fs::perm_options::add);
}

// In a sticky folder of another user, a file of that user which the run
// may write but not replace (only the file's or the folder's owner may
// rename over it) is written in place; a new name beside it is made as
// usual. The old file belongs to the folder's owner, whom no protection
// of files in sticky folders keeps from being opened for writing.
struct stickyCase {
    const char* name;
    std::string keptFile;  // the old file, of the folder's owner
    std::string newFile;   // made by the run
};

void PrintTo(const stickyCase& row, std::ostream* out) { *out << row.name; }

class StickyFolder : public testing::TestWithParam<stickyCase> { };

TEST_P(StickyFolder, AFileThatMayNotBeReplacedIsWrittenInPlace)
{
    if (geteuid() != 0 || !Can_Become_Nobody())
        GTEST_SKIP() << "needs a superuser that can give itself up to uid 65534: the folder and its file are one "
                        "user's, the run another's";
    const stickyCase& row = GetParam();
    const referenceRun reference = Reference(Small_NEF(), {"--hist=yes"});
    unprivilegedRun run;
    const scratchDir& dir = run.dir;
    Write_File(dir / "in.nef", Small_NEF());
    fs::permissions(dir / "in.nef", fs::perms(0644), fs::perm_options::replace);
    const std::string old = "an old file of the folder's owner\n";
    Write_File(dir / row.keptFile, old);
    fs::permissions(dir / row.keptFile, fs::perms(0666), fs::perm_options::replace);
    fs::permissions(dir.path, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    const std::map<std::string, std::string> before = {{"in.nef", Summary_Of(Small_NEF())}, {row.keptFile, old}};
    ASSERT_EQ(Listing(dir.path), before);

    const processResult result = run.Run({"--hist=yes", "in.nef"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, greyRange);
    EXPECT_EQ(result.err, reference.result.err);
    const std::map<std::string, std::string> after = {{"in.nef", Summary_Of(Small_NEF())},
                                                      {"nef.ppm", Summary_Of(reference.picture)},
                                                      {"histo.pgm", Summary_Of(reference.histogram)}};
    EXPECT_EQ(Listing(dir.path), after);
    // The kept file is the old one written over; the new one is the run's.
    struct stat kept {
    }, made{};
    ASSERT_EQ(stat((dir / row.keptFile).c_str(), &kept), 0);
    ASSERT_EQ(stat((dir / row.newFile).c_str(), &made), 0);
    EXPECT_EQ(kept.st_uid, 0u);
    EXPECT_EQ(made.st_uid, nobody);
}

INSTANTIATE_TEST_SUITE_P(ConversionOutput, StickyFolder,
                         testing::Values(stickyCase{"Picture", "nef.ppm", "histo.pgm"},
                                         stickyCase{"Histogram", "histo.pgm", "nef.ppm"}),
                         [](const testing::TestParamInfo<stickyCase>& info) { return std::string(info.param.name); });

TEST(StandardOutputPicture, GoesToStandardOutputWithTheRangeOnStandardError)
{
    const referenceRun reference = Reference(Small_NEF(), {});
    ASSERT_EQ(reference.result.exitStatus, 0);
    // The range numbers follow their label on standard error, and the
    // PPM line names "-".
    std::string expectedErr = reference.result.err;
    const std::string label = "Determining data range: ";
    expectedErr.insert(expectedErr.find(label) + label.size(), reference.result.out);
    expectedErr.replace(expectedErr.find("(nef.ppm)"), 9, "(-)");

    scratchDir dir;
    Write_File(dir / "in.nef", Small_NEF());
    const processResult result = Run_In(dir, {"--outfile=-", "in.nef"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, reference.picture);
    EXPECT_EQ(result.err, expectedErr);
    EXPECT_EQ(Listing(dir.path).size(), 1u);

    // The summary of --show goes there too; standard output is the image.
    const processResult shown = Run_In(dir, {"--outfile=-", "--show", "in.nef"});
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_EQ(shown.out, reference.picture);
    EXPECT_EQ(shown.err.rfind("Summary of options", 0), 0u);
}

TEST(StandardOutputPicture, ANameThatIsStandardOutputsFileIsThePicture)
{
    const referenceRun reference = Reference(Small_NEF(), {});
    scratchDir dir;
    Write_File(dir / "in.nef", Small_NEF());
    // kelvo --outfile=out.ppm in.nef > out.ppm: one picture, no range line in it.
    const processResult result = Run_In(dir, {"--outfile=out.ppm", "in.nef"}, [] {
        const int fd = open("out.ppm", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
    });
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(Read_File(dir / "out.ppm"), reference.picture);
    EXPECT_NE(result.err.find("Determining data range: " + reference.result.out), std::string::npos);
}

// Only the picture goes to standard output: a histogram named "-" is a
// file of that name, as it always was.
TEST(StandardOutputPicture, AHistogramNamedDashIsAFile)
{
    const referenceRun reference = Reference(Small_NEF(), {"--hist=yes"});
    scratchDir dir;
    Write_File(dir / "in.nef", Small_NEF());
    const processResult result = Run_In(dir, {"--hist=yes", "--histfile=-", "in.nef"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, greyRange);
    EXPECT_EQ(Read_File(dir / "-"), reference.histogram);
    EXPECT_EQ(Read_File(dir / "nef.ppm"), reference.picture);
}

TEST(StandardOutputPicture, AClosedPipeIsAWriteError)
{
    scratchDir dir;
    Write_File(dir / "in.nef", Small_NEF());
    const processResult result = Run_In(dir, {"--outfile=-", "in.nef"}, Stdout_To_Closed_Pipe);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 2);
    const std::string end =
        "Writing PPM data (-)\nUnable to write output file '-': " + std::string(std::strerror(EPIPE)) + "\n";
    ASSERT_GE(result.err.size(), end.size());
    EXPECT_EQ(result.err.substr(result.err.size() - end.size()), end);
}

// A small file that declares 65 535 x 32 767 samples: within the bounds
// on a side and on the product (2^31 - 1 = 65 535 x 32 767 + 98 302), and
// 4 GiB of raw samples alone.
[[maybe_unused]] std::string Huge_Declared_NEF()  // unused where the test is skipped
{
    nefBuild nef = Make_NEF(Pattern_Fixture(2, 2));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(256, tiffType::LONG, {65535}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(257, tiffType::LONG, {32767}));
    return nef.Build();
}

TEST(MemoryGuard, RefusesUnderAnAddressSpaceLimit)
{
#if defined(KELVO_UNDER_ASAN)
    GTEST_SKIP() << "AddressSanitizer cannot start under a limit of its address space";
#else
    scratchDir dir;
    Write_File(dir / "in.nef", Huge_Declared_NEF());
    const std::map<std::string, std::string> before = Listing(dir.path);
    const processResult result = Run_In(dir, {"in.nef"}, [] {
        rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
        setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Reading NEF Data\nNot enough memory for a 65535x32767 image\n");
    EXPECT_EQ(Listing(dir.path), before);

    // Even a small window is refused: the raw samples alone exceed the limit.
    const processResult small = Run_In(dir, {"--width=16", "--height=16", "--outfile=small.ppm", "in.nef"}, [] {
        rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
        setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(small.exitStatus, 2);  // 65 535 x 32 767 raw samples are 4 GiB alone
    EXPECT_EQ(small.err, "Reading NEF Data\nNot enough memory for a 65535x32767 image\n");
#endif
}

TEST(MemoryGuard, ASmallWindowOfALargeImageFits)
{
#if defined(KELVO_UNDER_ASAN)
    GTEST_SKIP() << "AddressSanitizer cannot start under a limit of its address space";
#else
    // 4096 x 4096 raw samples (32 MiB) and a 64 x 64 window under 512 MiB
    // of address space beyond the program: the guard lets it through.
    scratchDir dir;
    nefBuild nef = Make_NEF(Pattern_Fixture(2, 2));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(256, tiffType::LONG, {4096}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(257, tiffType::LONG, {4096}));
    Write_File(dir / "in.nef", nef.Build());
    const processResult result = Run_In(dir, {"--width=64", "--height=64", "in.nef"}, [] {
        rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
        setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(Read_File(dir / "nef.ppm").size(), std::string("P6\n64 64\n255\n").size() + 64 * 64 * 3);
#endif
}

// A child converting a large file, signalled once its interpolation has
// begun: the picture is then on its way to a temporary file.
struct signalledRun {
    int exitStatus = -1;
    int signal = 0;
};

signalledRun Signal_While_Writing(const scratchDir& dir, int signalNumber)
{
    int errPipe[2];
    if (pipe(errPipe) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(errPipe[1], STDERR_FILENO);
        close(errPipe[0]);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        if (chdir(dir.path.c_str()) != 0)
            _exit(127);
        execl(KELVO_BINARY, KELVO_BINARY, "--hist=yes", "--interp=null", "in.nef", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(errPipe[1]);
    std::string err;
    char buffer[4096];
    bool sent = false;
    for (ssize_t got; (got = read(errPipe[0], buffer, sizeof buffer)) > 0;) {
        err.append(buffer, static_cast<size_t>(got));
        const std::size_t started = err.find("Interpolating [");
        if (!sent && started != std::string::npos && err.find('.', started) != std::string::npos) {
            kill(child, signalNumber);
            sent = true;
        }
    }
    close(errPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    signalledRun run;
    if (WIFEXITED(status))
        run.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

TEST(Signals, EndTheRunAndLeaveTheOldFiles)
{
    // 4000 x 3000 sites: a picture of 36 MB, written while the rows are
    // made, over a tenth of a second or more.
    const std::string nef = Build_NEF(Pattern_Fixture(4000, 3000));
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        scratchDir dir;
        Write_File(dir / "in.nef", nef);
        Write_File(dir / "nef.ppm", oldPicture);
        Write_File(dir / "histo.pgm", oldHistogram);
        const std::map<std::string, std::string> before = Listing(dir.path);
        const signalledRun run = Signal_While_Writing(dir, signalNumber);
        EXPECT_EQ(run.signal, signalNumber);
        EXPECT_EQ(run.exitStatus, -1);
        EXPECT_EQ(Listing(dir.path), before);
    }
}

// Two runs on two inputs writing one name at once: the name ends up with
// one whole picture, never a mix.
TEST(ConcurrentRuns, LeaveOneCompletePicture)
{
    const std::string first = Build_NEF(Pattern_Fixture(1200, 800, tiffOrder::II));
    nefFixture other = Pattern_Fixture(1200, 800);
    other.samples = Pattern_Samples(1200, 800, 7);
    const std::string second = Build_NEF(other);
    const std::string firstPicture = Reference(first, {"--interp=null"}).picture;
    const std::string secondPicture = Reference(second, {"--interp=null"}).picture;
    ASSERT_NE(firstPicture, secondPicture);

    scratchDir dir;
    Write_File(dir / "a.nef", first);
    Write_File(dir / "b.nef", second);
    for (int round = 0; round < 3; ++round) {
        pid_t children[2];
        const char* inputs[2] = {"a.nef", "b.nef"};
        for (int i = 0; i < 2; ++i) {
            children[i] = fork();
            if (children[i] == 0) {
                const int devNull = open("/dev/null", O_WRONLY);
                dup2(devNull, STDOUT_FILENO);
                dup2(devNull, STDERR_FILENO);
                if (chdir(dir.path.c_str()) != 0)
                    _exit(127);
                execl(KELVO_BINARY, KELVO_BINARY, "--interp=null", "--outfile=same.ppm", inputs[i],
                      static_cast<char*>(nullptr));
                _exit(127);
            }
        }
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string written = Read_File(dir / "same.ppm");
        EXPECT_TRUE(written == firstPicture || written == secondPicture) << "round " << round;
        EXPECT_EQ(Listing(dir.path).size(), 3u) << "round " << round;
    }
}

}  // namespace
