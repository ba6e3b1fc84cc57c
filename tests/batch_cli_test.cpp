#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"
#include "tests/support/sanitizer.h"

// Several input files in one run of the built program: the names each
// gets, the lines of both streams, the summary and the status, and the
// files each run leaves in its directory.

namespace {

// A NEF of width x height sites, every 12-bit sample 2048: with
// --interp=basic --cc=no --gc=no --scale=0.4 every channel of every pixel
// is 0.5 x 0.4 = 0.2, the luminance 0.2, the byte 0x33 with no error left
// (51 x 1000 + 51000 / 255 = 51200 = 0.2 x 256000), the histogram bin
// int(0.2 x 256) = 51, so the low level is the edge of bin 50, 50/256 =
// 0.1953125 (six digits, the tie to even: 0.195312), and the high level
// the edge of bin 51, 51/256 = 0.199219.
std::string Grey_NEF(uint32_t width, uint32_t height)
{
    nefFixture fixture;
    fixture.width = width;
    fixture.height = height;
    // The product is taken in 64 bits, since two uint32_t factors would wrap before the result
    // reached assign. A 24 x 20 file gets 480 samples.
    fixture.samples.assign(uint64_t{width} * height, 2048);
    return Build_NEF(fixture);
}

// The values 0.2 and 0x33 in the expected texts hold only for runs with these four settings, so
// rows that convert a grey file successfully pass them all.
const std::vector<std::string> greySettings = {"--interp=basic", "--cc=no", "--gc=no", "--scale=0.4"};

// The PPM of a grey NEF: the window is the raw image less 2 sites on every side.
std::string Grey_PPM(int rawWidth, int rawHeight)
{
    // A 24 x 20 file gives a 20 x 16 picture: the header "P6\n20 16\n255\n" and 320 pixels of
    // three bytes, 960 bytes of 0x33.
    const int width = rawWidth - 4, height = rawHeight - 4;
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
        std::string(std::size_t(width) * height * 3, '\x33');
}

// The standard error lines of one grey conversion written to `ppm`.
std::string Grey_Progress(int rawWidth, int rawHeight, const std::string& ppm)
{
    // Only the window size and the output name vary between grey files; the data range is the same
    // for every size because all pixels are equal. For 24 x 20 the window reads "[-4,-4] -
    // [20x16]". The name must be spelled as the program expands it, so a %d for a file without a
    // folder needs "./a.ppm" here.
    return "Reading NEF Data\n"
           "Interpolating [-4,-4] - [" +
        std::to_string(rawWidth - 4) + "x" + std::to_string(rawHeight - 4) +
        "] (basic): .\n"
        "Scaling...\n"
        "Determining data range: Building histogram: 0.195312 - 0.199219\n"
        "Writing PPM data (" +
        ppm + ")\n";
}

// The histogram of a grey NEF: every pixel in bin 51, whose bar of
// 100000 hundred-thousandths fills the column (value 99 in every row);
// the other columns are empty.
std::string Grey_Histogram()
{
    // The row is built by count because it consists mostly of NUL bytes, which would end a C
    // string literal early. Bins 0 to 50 and 52 to 255 stay 0.
    std::string row(256, '\0');
    row[51] = 99;
    std::string image = "P5\n256 200\n99\n";
    for (int line = 0; line < 200; ++line)
        image += row;
    return image;
}

// What a run on the content "garbage\n" prints to standard error. It lacks the "File" line, which
// appears only when there are several inputs, so batch rows put that line in front and the
// single-file row uses the text as it is.
const std::string badOrder = "Reading NEF Data\nUnknown byte ordering - aborting\n";

// Every file below a directory with its content, by path relative to it.
void Collect(const std::string& root, const std::string& relative, std::map<std::string, std::string>& files)
{
    // An empty relative path stands for the root itself. A directory that cannot be opened adds
    // nothing to the map, which then shows up as missing files in the comparison.
    DIR* directory = opendir((root + "/" + relative).c_str());
    if (directory == nullptr)
        return;
    while (dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        // Following these two entries would make the recursion visit the same directories again
        // and again.
        if (name == "." || name == "..")
            continue;
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat status;
        // Directories are entered but get no entry of their own, so an empty folder left by a run
        // is not noticed. A FIFO is recorded by a marker instead of being read, because opening
        // one for reading blocks until a writer appears.
        if (stat((root + "/" + path).c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            Collect(root, path, files);
        else if (S_ISFIFO(status.st_mode))
            files[path] = "<fifo>";
        else
            files[path] = Read_File(root + "/" + path);
    }
    closedir(directory);
}

std::map<std::string, std::string> Files_In(const std::string& root)
{
    std::map<std::string, std::string> files;
    Collect(root, "", files);
    return files;
}

// Makes one level only, so the paths in the table have at most one folder. The result of mkdir is
// ignored, which lets several files share a folder that already exists.
void Make_Folder(const std::string& path) { mkdir(path.c_str(), 0755); }

// One run of the program: the directory before it, the arguments, and everything the run must
// produce. The label is printed with a failed comparison to tell the rows apart.
struct batchCase {
    const char* label;
    std::map<std::string, std::string> before;  // files made first (folders as needed)
    std::vector<std::string> arguments;
    // 0 when every input was converted, 2 when at least one failed or the whole run was refused.
    int status;
    std::string out;
    std::string err;
    // Holds new names only. Files in before must keep their content, so a run that overwrites one
    // of them fails its row.
    std::map<std::string, std::string> created;  // files the run adds
    std::vector<std::string> fifos = {};         // made first too, listed as "<fifo>"
};

// Takes settings by value, so the shared lists passed in stay unchanged. The additions go to the
// end, which puts the input files after the options.
std::vector<std::string> With(std::vector<std::string> settings, const std::vector<std::string>& more)
{
    settings.insert(settings.end(), more.begin(), more.end());
    return settings;
}

TEST(BatchRuns, WholeProgramTable)
{
    const std::string a = Grey_NEF(24, 20), b = Grey_NEF(28, 22), c = Grey_NEF(26, 24);
    const std::map<std::string, std::string> three = {{"a.nef", a}, {"sub/b.nef", b}, {"c.NEF", c}};
    const batchCase cases[] = {
        {"several good files, each named from its input",
         three,
         With(greySettings, {"--outfile=%f.ppm", "a.nef", "sub/b.nef", "c.NEF"}),
         0,
         "a.nef: 0.2 - 0.2\nsub/b.nef: 0.2 - 0.2\nc.NEF: 0.2 - 0.2\n",
         "File 'a.nef'\n" + Grey_Progress(24, 20, "a.ppm") + "File 'sub/b.nef'\n" + Grey_Progress(28, 22, "b.ppm") +
             "File 'c.NEF'\n" + Grey_Progress(26, 24, "c.ppm") + "Converted 3 of 3 files\n",
         {{"a.ppm", Grey_PPM(24, 20)}, {"b.ppm", Grey_PPM(28, 22)}, {"c.ppm", Grey_PPM(26, 24)}}},
        {"options after the files apply to all of them",
         {{"a.nef", a}, {"sub/b.nef", b}},
         {"a.nef", "--outfile=%d/%f.ppm", "sub/b.nef", "--interp=basic", "--cc=no", "--gc=no", "--scale=0.4"},
         0,
         "a.nef: 0.2 - 0.2\nsub/b.nef: 0.2 - 0.2\n",
         "File 'a.nef'\n" + Grey_Progress(24, 20, "./a.ppm") + "File 'sub/b.nef'\n" +
             Grey_Progress(28, 22, "sub/b.ppm") + "Converted 2 of 2 files\n",
         {{"a.ppm", Grey_PPM(24, 20)}, {"sub/b.ppm", Grey_PPM(28, 22)}}},
        {"a bad file among good ones",
         {{"a.nef", a}, {"bad.nef", "garbage\n"}, {"bad.ppm", "old picture"}, {"c.NEF", c}},
         With(greySettings, {"--outfile=%f.ppm", "a.nef", "bad.nef", "missing.nef", "c.NEF"}),
         2,
         "a.nef: 0.2 - 0.2\nc.NEF: 0.2 - 0.2\n",
         "File 'a.nef'\n" + Grey_Progress(24, 20, "a.ppm") + "File 'bad.nef'\n" + badOrder +
             "File 'missing.nef'\n"
             "Failed to open NEF input file 'missing.nef':nNo such file or directory\n"
             "File 'c.NEF'\n" +
             Grey_Progress(26, 24, "c.ppm") + "Converted 2 of 4 files\nbad.nef\nmissing.nef\n",
         {{"a.ppm", Grey_PPM(24, 20)}, {"c.ppm", Grey_PPM(26, 24)}}},
        {"a file too small for the window fails alone",
         {{"tiny.nef", Grey_NEF(4, 4)}, {"a.nef", a}},
         With(greySettings, {"--outfile=%f.ppm", "tiny.nef", "a.nef"}),
         2,
         "a.nef: 0.2 - 0.2\n",
         "File 'tiny.nef'\nReading NEF Data\nCannot have startx greater than available width\n"
         "File 'a.nef'\n" +
             Grey_Progress(24, 20, "a.ppm") + "Converted 1 of 2 files\ntiny.nef\n",
         {{"a.ppm", Grey_PPM(24, 20)}}},
        {"a file that fails at its picture leaves no histogram either",
         {{"a.nef", a}, {"a/old.txt", "old"}, {"c.NEF", c}},
         With(greySettings, {"--hist=yes", "--outfile=%f/pic.ppm", "--histfile=%f-h.pgm", "a.nef", "c.NEF"}),
         2,
         "a.nef: 0.2 - 0.2\nc.NEF: 0.2 - 0.2\n",
         "File 'a.nef'\nReading NEF Data\nInterpolating [-4,-4] - [20x16] (basic): .\nScaling...\n"
         "Determining data range: Building histogram: 0.195312 - 0.199219\n"
         "Writing histogram (a-h.pgm)\nWriting PPM data (a/pic.ppm)\n"
         "File 'c.NEF'\nReading NEF Data\nInterpolating [-4,-4] - [22x20] (basic): .\nScaling...\n"
         "Determining data range: Building histogram: 0.195312 - 0.199219\n"
         "Writing histogram (c-h.pgm)\nWriting PPM data (c/pic.ppm)\n"
         "Unable to open output file 'c/pic.ppm': No such file or directory\n"
         "Converted 1 of 2 files\nc.NEF\n",
         {{"a/pic.ppm", Grey_PPM(24, 20)}, {"a-h.pgm", Grey_Histogram()}}},
        {"an output that is its own input fails alone",
         {{"a.nef", a}, {"c.NEF", c}},
         With(greySettings, {"--outfile=%f.NEF", "c.NEF", "a.nef"}),
         2,
         "a.nef: 0.2 - 0.2\n",
         "File 'c.NEF'\nOutput file 'c.NEF' is the input file\nFile 'a.nef'\n" + Grey_Progress(24, 20, "a.NEF") +
             "Converted 1 of 2 files\nc.NEF\n",
         {{"a.NEF", Grey_PPM(24, 20)}}},
        {"a FIFO among the inputs",
         {{"a.nef", a}},
         With(greySettings, {"--outfile=%f.ppm", "pipe.nef", "a.nef"}),
         2,
         "a.nef: 0.2 - 0.2\n",
         "File 'pipe.nef'\nInput file 'pipe.nef' is not a regular file\nFile 'a.nef'\n" +
             Grey_Progress(24, 20, "a.ppm") + "Converted 1 of 2 files\npipe.nef\n",
         {{"a.ppm", Grey_PPM(24, 20)}},
         {"pipe.nef"}},
        {"every file failing",
         {{"bad.nef", "garbage\n"}},
         {"--outfile=%f.ppm", "bad.nef", "gone.nef"},
         2,
         "",
         "File 'bad.nef'\n" + badOrder +
             "File 'gone.nef'\n"
             "Failed to open NEF input file 'gone.nef':nNo such file or directory\n"
             "Converted 0 of 2 files\nbad.nef\ngone.nef\n",
         {}},
        {"colliding names are refused before anything is written",
         {{"x/a.nef", a}, {"y/a.nef", b}},
         {"--outfile=%f.ppm", "x/a.nef", "y/a.nef"},
         2,
         "",
         "Input files 'x/a.nef' and 'y/a.nef' would both be written to 'a.ppm'\n",
         {}},
        {"a picture name shared with another file's histogram",
         {{"a.nef", a}, {"a-h.nef", b}},
         {"--hist=yes", "--outfile=%f.pgm", "--histfile=%f-h.pgm", "a.nef", "a-h.nef"},
         2,
         "",
         "Input files 'a.nef' and 'a-h.nef' would both be written to 'a-h.pgm'\n",
         {}},
        {"several files and a fixed picture name",
         {{"a.nef", a}, {"c.NEF", c}},
         {"a.nef", "c.NEF"},
         2,
         "",
         "Several input files need %f in --outfile\n",
         {}},
        {"several files and a fixed histogram name",
         {{"a.nef", a}, {"c.NEF", c}},
         {"--hist=yes", "--outfile=%f.ppm", "a.nef", "c.NEF"},
         2,
         "",
         "Several input files need %f in --histfile\n",
         {}},
        {"every % form with one input",
         {{"shots/DSC_0001.NEF", a}},
         With(greySettings, {"--outfile=%d/%f-100%%.ppm", "shots/DSC_0001.NEF"}),
         0,
         "0.2 - 0.2\n",
         Grey_Progress(24, 20, "shots/DSC_0001-100%.ppm"),
         {{"shots/DSC_0001-100%.ppm", Grey_PPM(24, 20)}}},
        {"a bad % form",
         {{"a.nef", a}},
         {"--outfile=%e.ppm", "a.nef"},
         2,
         "",
         "Unknown sequence '%e' in --outfile (%f, %d and %% are known)\n",
         {}},
        {"a bad % form in a histogram name that is written",
         {{"a.nef", a}},
         {"--hist=yes", "--histfile=100%.pgm", "a.nef"},
         2,
         "",
         "Unknown sequence '%.' in --histfile (%f, %d and %% are known)\n",
         {}},
        {"one file: streams and names as ever",
         {{"a.nef", a}},
         With(greySettings, {"a.nef"}),
         0,
         "0.2 - 0.2\n",
         Grey_Progress(24, 20, "nef.ppm"),
         {{"nef.ppm", Grey_PPM(24, 20)}}},
        {"one bad file: its message and nothing more",
         {{"bad.nef", "garbage\n"}},
         {"--outfile=%f.ppm", "bad.nef"},
         2,
         "",
         badOrder,
         {}},
    };
    // Whatever the number of files at once (none given: kelvo's choice),
    // the same lines, statuses and files.
    for (const char* jobs : {"", "--jobs=1", "--jobs=2", "--jobs=7"}) {
        for (const batchCase& row : cases) {
            const std::string dir = Make_Temp_Dir();
            for (const auto& file : row.before) {
                const std::string::size_type slash = file.first.rfind('/');
                if (slash != std::string::npos)
                    Make_Folder(dir + "/" + file.first.substr(0, slash));
                Write_File(dir + "/" + file.first, file.second);
            }
            for (const std::string& fifo : row.fifos)
                ASSERT_EQ(mkfifo((dir + "/" + fifo).c_str(), 0644), 0) << fifo;
            std::vector<std::string> arguments = row.arguments;
            if (*jobs != '\0')
                arguments.insert(arguments.begin(), jobs);
            const processResult result = Run_Kelvo(arguments, dir);
            EXPECT_EQ(result.exitStatus, row.status) << row.label << " " << jobs;
            EXPECT_EQ(result.out, row.out) << row.label << " " << jobs;
            EXPECT_EQ(result.err, row.err) << row.label << " " << jobs;
            std::map<std::string, std::string> expected = row.before;
            for (const std::string& fifo : row.fifos)
                expected[fifo] = "<fifo>";
            expected.insert(row.created.begin(), row.created.end());
            EXPECT_EQ(Files_In(dir), expected) << row.label << " " << jobs;
        }
    }
}

// Both streams into one file, a slow file first and quick ones after it
// (which finish first), a damaged file and a missing one in the middle:
// at 2 and 7 files at once, the file holds the lines of the run at one at
// a time, interleaved as they were, and the same pictures are written.
TEST(BatchRuns, BothStreamsInOneFileAsOneAfterAnother)
{
    const std::string slow = Build_NEF(Pattern_Fixture(1200, 800, tiffOrder::II, 2));
    std::map<std::string, std::string> reference;
    std::string referenceText;
    for (const char* jobs : {"--jobs=1", "--jobs=2", "--jobs=7"}) {
        const std::string dir = Make_Temp_Dir();
        Write_File(dir + "/slow.nef", slow);
        Write_File(dir + "/a.nef", Grey_NEF(24, 20));
        Write_File(dir + "/bad.nef", "garbage\n");
        Write_File(dir + "/c.nef", Grey_NEF(26, 24));
        Write_File(dir + "/d.nef", Grey_NEF(28, 22));
        const processResult result =
            Run_Process_Prepared(KELVO_BINARY,
                                 With(greySettings,
                                      {jobs, "--hist=yes", "--histfile=%f.pgm", "--outfile=%f.ppm", "slow.nef", "a.nef",
                                       "bad.nef", "gone.nef", "c.nef", "d.nef"}),
                                 dir, [] { dup2(STDOUT_FILENO, STDERR_FILENO); });
        EXPECT_EQ(result.exitStatus, 2) << jobs;
        EXPECT_EQ(result.err, "") << jobs;
        std::map<std::string, std::string> files = Files_In(dir);
        EXPECT_EQ(files.size(), 13u) << jobs;  // 5 inputs, 4 pictures and 4 histograms
        if (referenceText.empty()) {
            referenceText = result.out;
            reference = files;
            // What the run on one file at a time wrote, in part.
            EXPECT_EQ(referenceText.substr(0, 33), "File 'slow.nef'\nReading NEF Data\n");
            EXPECT_NE(referenceText.find("Determining data range: a.nef: 0.2 - 0.2\nBuilding histogram: "),
                      std::string::npos);
            EXPECT_NE(referenceText.find("File 'bad.nef'\n" + badOrder + "File 'gone.nef'\n"), std::string::npos);
            const std::string end = "Converted 4 of 6 files\nbad.nef\ngone.nef\n";
            EXPECT_EQ(referenceText.substr(referenceText.size() - end.size()), end);
        } else {
            EXPECT_EQ(result.out, referenceText) << jobs;
            EXPECT_EQ(files, reference) << jobs;
        }
    }
}

// Standard output as the checks of each file see it, at 2 and 7 files at
// once as at one at a time: a full disk fails every file at its range
// line, before its picture is kept; an output that is the file standard
// output goes to takes that file's picture, and its range goes to
// standard error.
TEST(BatchRuns, StandardOutputAsForOneAfterAnother)
{
    struct outputCase {
        const char* label;
        std::function<void(const std::string& dir)> prepare;
        std::string errPart;  // found in the run at one at a time
        std::string errEnd;
    };
    const outputCase cases[] = {
        {"a full disk",
         [](const std::string&) {
             const int full = open("/dev/full", O_WRONLY);
             dup2(full, STDOUT_FILENO);
         },
         "Determining data range: Error writing standard output: No space left on device\nFile 'c.nef'\n",
         "Converted 0 of 3 files\na.nef\nc.nef\nd.nef\n"},
        {"standard output closed", [](const std::string&) { close(STDOUT_FILENO); },
         "Determining data range: Error writing standard output: Bad file descriptor\nFile 'c.nef'\n",
         "Converted 0 of 3 files\na.nef\nc.nef\nd.nef\n"},
        {"standard output is a picture's file",
         [](const std::string& dir) {
             const int picture = open((dir + "/c.ppm").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
             dup2(picture, STDOUT_FILENO);
         },
         "Determining data range: c.nef: 0.2 - 0.2\n", "Converted 3 of 3 files\n"},
    };
    for (const outputCase& row : cases) {
        processResult reference;
        std::map<std::string, std::string> referenceFiles;
        for (const char* jobs : {"--jobs=1", "--jobs=2", "--jobs=7"}) {
            const std::string dir = Make_Temp_Dir();
            Write_File(dir + "/a.nef", Grey_NEF(24, 20));
            Write_File(dir + "/c.nef", Grey_NEF(26, 24));
            Write_File(dir + "/d.nef", Grey_NEF(28, 22));
            const processResult result = Run_Process_Prepared(
                KELVO_BINARY, With(greySettings, {jobs, "--outfile=%f.ppm", "a.nef", "c.nef", "d.nef"}), dir,
                [&row, &dir] { row.prepare(dir); });
            const std::map<std::string, std::string> files = Files_In(dir);
            if (std::string(jobs) == "--jobs=1") {
                reference = result;
                referenceFiles = files;
                EXPECT_NE(result.err.find(row.errPart), std::string::npos) << row.label << "\n" << result.err;
                ASSERT_GE(result.err.size(), row.errEnd.size()) << row.label;
                EXPECT_EQ(result.err.substr(result.err.size() - row.errEnd.size()), row.errEnd) << row.label;
                continue;
            }
            EXPECT_EQ(result.exitStatus, reference.exitStatus) << row.label << " " << jobs;
            EXPECT_EQ(result.out, reference.out) << row.label << " " << jobs;
            EXPECT_EQ(result.err, reference.err) << row.label << " " << jobs;
            EXPECT_EQ(files, referenceFiles) << row.label << " " << jobs;
        }
    }
}

// A file too large for the memory the program may have fails alone: the
// program runs under a limit of its address space of 2 GiB, and the
// first file declares 46340 x 46340 sites, 4.3 GB of raw samples alone.
TEST(BatchRuns, AFileTooLargeForTheMemoryFailsAlone)
{
#if defined(KELVO_UNDER_ASAN)
    GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory";
#else
    const std::string dir = Make_Temp_Dir();
    nefFixture huge;
    huge.width = 46340;
    huge.height = 46340;
    // Only 600 values are stored here for 2147395600 declared sites, which keeps this vector small
    // whatever size the picture claims.
    huge.samples.assign(600, 2048);
    Write_File(dir + "/huge.nef", Build_NEF(huge));
    Write_File(dir + "/a.nef", Grey_NEF(24, 20));

    // The limit is inherited by the program; this process needs little
    // while it waits, and takes its own limit back afterwards.
    rlimit before{};
    // Both input files are already written at this point, so building them does not run under the
    // limit.
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    rlimit low = before;
    // The shift is done in rlim_t because 2 << 30 is 2147483648, one more than a 32-bit int holds.
    // Only the soft limit is lowered; with the hard limit untouched, the process may raise it
    // again without privileges.
    low.rlim_cur = rlim_t{2} << 30;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &low), 0);
    // Nothing between the two setrlimit calls may leave the test early, or the tests after it
    // would run under the low limit. The result is therefore examined only once the old limit is
    // back.
    const processResult result = Run_Kelvo(With(greySettings, {"--outfile=%f.ppm", "huge.nef", "a.nef"}), dir);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);

    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "a.nef: 0.2 - 0.2\n");
    EXPECT_EQ(result.err,
              "File 'huge.nef'\nReading NEF Data\nNot enough memory for a 46340x46340 image\n"
              "File 'a.nef'\n" +
                  Grey_Progress(24, 20, "a.ppm") + "Converted 1 of 2 files\nhuge.nef\n");
    const std::map<std::string, std::string> files = Files_In(dir);
    EXPECT_EQ(files.count("huge.ppm"), 0u);
    // at() throws for a missing key, so count is asked first and an absent picture is compared as
    // an empty string, giving an ordinary failure.
    EXPECT_EQ(files.count("a.ppm") != 0 ? files.at("a.ppm") : "", Grey_PPM(24, 20));
    // The two inputs and a.ppm; anything more would be a leftover of the failed file.
    EXPECT_EQ(files.size(), 3u);
#endif
}

// Each picture and histogram of a batch has the bytes a run on that file
// alone gives, and each file's lines are that run's lines.
TEST(BatchRuns, EachFileAsALoneRunWouldConvertIt)
{
    const std::string batchDir = Make_Temp_Dir();
    const std::vector<std::string> names = {"p1.nef", "p2.nef", "p3.nef"};
    // The sizes are 40 x 30, 48 x 32 and 56 x 34, so data or dimensions carried over from one file
    // to the next would change a result.
    for (std::size_t index = 0; index < names.size(); ++index)
        Write_File(batchDir + "/" + names[index],
                   Build_NEF(Pattern_Fixture(40 + 8 * index, 30 + 2 * index, tiffOrder::II, 2)));
    const std::vector<std::string> settings = {"--hist=yes", "--outfile=%f.ppm", "--histfile=%f.pgm", "--scale=2.5"};
    const processResult batch = Run_Kelvo(With(settings, names), batchDir);
    // The loop below relies on all the batch's outputs, so a failed batch stops the test here and
    // shows its messages.
    ASSERT_EQ(batch.exitStatus, 0) << batch.err;

    // These collect, in input order, the text the batch should have printed, assembled from the
    // separate runs.
    std::string out, err;
    for (const std::string& name : names) {
        const std::string loneDir = Make_Temp_Dir();
        // The input is copied from the batch's directory rather than built again, so both runs
        // read the same bytes.
        Write_File(loneDir + "/" + name, Read_File(batchDir + "/" + name));
        const processResult lone = Run_Kelvo(With(settings, {name}), loneDir);
        ASSERT_EQ(lone.exitStatus, 0) << lone.err;
        // Cuts "p1.nef" to "p1", which works because every name in the list has a stem of two
        // characters.
        const std::string stem = name.substr(0, 2);
        EXPECT_EQ(Read_File(batchDir + "/" + stem + ".ppm"), Read_File(loneDir + "/" + stem + ".ppm")) << name;
        EXPECT_EQ(Read_File(batchDir + "/" + stem + ".pgm"), Read_File(loneDir + "/" + stem + ".pgm")) << name;
        // Two empty or cut-off pictures would also compare equal, so the size shows that a real
        // one was written.
        EXPECT_GT(Read_File(loneDir + "/" + stem + ".ppm").size(), 1000u);
        // A run on one file prints its range without a name, so the prefix the batch adds is put
        // in front here, as is the "File" line below.
        out += name + ": " + lone.out;
        err += "File '" + name + "'\n" + lone.err;
    }
    EXPECT_EQ(batch.out, out);
    // The summary belongs to the batch alone, and with no failures no names follow it.
    EXPECT_EQ(batch.err, err + "Converted 3 of 3 files\n");
}

}  // namespace
