// The built program turning the picture as the file's Orientation says:
// the same pixels as --orient=no, moved, for every value, every way the
// picture is written (a new file, a batch, standard output, a name written
// in place), with the reports and the histogram of the picture as stored.

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"
#include "tests/support/turn_reference.h"
#include "tiff/tifftags.h"

namespace {

// A pattern NEF with the given Orientation, 0 for none: by default 13 x 10
// sites, a default window of 9 x 6 (odd by even; columns and rows from -4,
// for the two-site fringe).
std::string Oriented_NEF(int orientation, uint32_t seed = 1, uint32_t width = 13, uint32_t height = 10)
{
    nefFixture fixture = Pattern_Fixture(width, height);
    fixture.samples = Pattern_Samples(width, height, seed);
    if (orientation != 0)
        fixture.firstEntries = {Entry(tiffTag::Orientation, tiffType::SHORT, {orientation})};
    return Build_NEF(fixture);
}

struct ppmImage {
    int width = -1;
    int height = -1;
    std::string body;
};

// The size and body of a binary PPM of maxval 255; width -1 when the bytes
// are not one.
ppmImage Parse_PPM(const std::string& bytes)
{
    ppmImage image;
    int consumed = 0;
    if (std::sscanf(bytes.c_str(), "P6\n%d %d\n255\n%n", &image.width, &image.height, &consumed) != 2 ||
        consumed == 0) {
        image.width = -1;
        return image;
    }
    image.body = bytes.substr(static_cast<std::size_t>(consumed));
    return image;
}

std::string PPM_Of(int width, int height, const std::string& body)
{
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + body;
}

// The PPM of the unturned picture turned by the definitions.
std::string Turned_PPM(const std::string& unturned, int orientation)
{
    const ppmImage image = Parse_PPM(unturned);
    EXPECT_GT(image.width, 0);
    EXPECT_EQ(image.body.size(), std::size_t(image.width) * image.height * 3);
    const bool swapped = orientation >= 5;
    return PPM_Of(swapped ? image.height : image.width, swapped ? image.width : image.height,
                  Turned_By_Definition(image.body, image.width, image.height, orientation));
}

std::vector<std::string> With(std::vector<std::string> arguments, const std::vector<std::string>& more)
{
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

struct runOutput {
    processResult process;
    std::string picture;
    std::string histogram;
};

// One conversion of `nef` in a fresh folder, to pic.ppm and hist.pgm.
runOutput Convert(const std::string& nef, const std::vector<std::string>& settings)
{
    const std::string dir = Make_Temp_Dir();
    Write_File(dir + "/in.nef", nef);
    runOutput run;
    run.process = Run_Kelvo(With(settings, {"--outfile=pic.ppm", "--hist=yes", "--histfile=hist.pgm", "in.nef"}), dir);
    run.picture = Read_File(dir + "/pic.ppm");
    run.histogram = Read_File(dir + "/hist.pgm");
    return run;
}

}  // namespace

TEST(Orientation, EveryValueIsTheUnturnedPictureMoved)
{
    struct shapeCase {
        const char* label;
        std::vector<std::string> settings;
    };
    // Window options count the sensor's columns and rows whatever the
    // turn: the same window of every file is turned.
    const shapeCase shapes[] = {
        {"the whole 9 x 6 window", {}},
        {"a 5 x 3 window", {"--startx=-3", "--starty=-3", "--width=5", "--height=3"}},
        {"an even 4 x 2 window, null interpolation", {"--interp=null", "--startx=-2", "--width=4", "--height=2"}},
        {"one row", {"--starty=-1", "--height=1"}},
    };
    for (const shapeCase& shape : shapes) {
        // No Orientation at all: today's picture.
        const runOutput stored = Convert(Oriented_NEF(0), shape.settings);
        ASSERT_EQ(stored.process.exitStatus, 0) << shape.label << stored.process.err;
        ASSERT_GT(Parse_PPM(stored.picture).width, 0) << shape.label;
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const std::string label = std::string(shape.label) + ", orientation " + std::to_string(orientation);
            const std::string nef = Oriented_NEF(orientation);
            const runOutput unturned = Convert(nef, With(shape.settings, {"--orient=no"}));
            const runOutput turned = Convert(nef, shape.settings);
            EXPECT_EQ(unturned.process.exitStatus, 0) << label;
            EXPECT_EQ(turned.process.exitStatus, 0) << label;
            // --orient=no gives the picture as stored.
            EXPECT_EQ(unturned.picture, stored.picture) << label;
            EXPECT_EQ(turned.picture, Turned_PPM(stored.picture, orientation)) << label;
            // The range, the progress lines and the histogram are those
            // of the stored picture.
            EXPECT_EQ(turned.process.out, stored.process.out) << label;
            EXPECT_EQ(turned.process.err, stored.process.err) << label;
            EXPECT_EQ(turned.histogram, stored.histogram) << label;
        }
    }
}

TEST(Orientation, EachFileOfABatchIsTurnedAsItsOwnSays)
{
    const std::string dir = Make_Temp_Dir();
    // The last three are 16 x 300 pictures: rows come in several bands, and
    // the picture is written while they come for 1 and 2 only.
    const int orientations[] = {6, 0, 3, 8, 1, 5, 2, 7, 4, 2, 6, 3};
    const std::size_t tallFrom = 9;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < std::size(orientations); ++i) {
        files.push_back("file" + std::to_string(i) + ".nef");
        const uint32_t seed = static_cast<uint32_t>(i + 1);
        Write_File(dir + "/" + files.back(),
                   i < tallFrom ? Oriented_NEF(orientations[i], seed) : Oriented_NEF(orientations[i], seed, 20, 304));
    }
    const processResult turned = Run_Kelvo(With({"--outfile=%f.ppm"}, files), dir);
    ASSERT_EQ(turned.exitStatus, 0) << turned.err;
    const std::string storedDir = dir + "/stored";
    ASSERT_EQ(mkdir(storedDir.c_str(), 0755), 0);
    const processResult stored = Run_Kelvo(With({"--orient=no", "--outfile=stored/%f.ppm"}, files), dir);
    ASSERT_EQ(stored.exitStatus, 0) << stored.err;
    EXPECT_EQ(turned.out, stored.out);
    for (std::size_t i = 0; i < std::size(orientations); ++i) {
        const std::string name = "file" + std::to_string(i) + ".ppm";
        const std::string unturned = Read_File(storedDir + "/" + name);
        EXPECT_EQ(Read_File(dir + "/" + name), Turned_PPM(unturned, orientations[i] == 0 ? 1 : orientations[i]))
            << name << ", orientation " << orientations[i];
    }
}

TEST(Orientation, StandardOutputAndANameWrittenInPlace)
{
    for (int orientation : {2, 3, 6, 8}) {
        const std::string label = "orientation " + std::to_string(orientation);
        const std::string nef = Oriented_NEF(orientation);
        const runOutput stored = Convert(nef, {"--orient=no"});
        ASSERT_EQ(stored.process.exitStatus, 0) << label;
        const std::string expected = Turned_PPM(stored.picture, orientation);

        // On standard output the picture is all it holds; the range goes
        // to standard error.
        const std::string dir = Make_Temp_Dir();
        Write_File(dir + "/in.nef", nef);
        const processResult piped = Run_Kelvo({"--outfile=-", "in.nef"}, dir);
        EXPECT_EQ(piped.exitStatus, 0) << label;
        EXPECT_EQ(piped.out, expected) << label;
        EXPECT_NE(piped.err.find(stored.process.out), std::string::npos) << label << piped.err;

        // A file with a second hard link is written through its name, in
        // place: both names then hold the turned picture.
        Write_File(dir + "/pic.ppm", "old");
        ASSERT_EQ(link((dir + "/pic.ppm").c_str(), (dir + "/other.ppm").c_str()), 0);
        const processResult inPlace = Run_Kelvo({"--outfile=pic.ppm", "in.nef"}, dir);
        EXPECT_EQ(inPlace.exitStatus, 0) << label << inPlace.err;
        EXPECT_EQ(Read_File(dir + "/pic.ppm"), expected) << label;
        EXPECT_EQ(Read_File(dir + "/other.ppm"), expected) << label;
    }
}
