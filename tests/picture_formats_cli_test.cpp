// The picture options through whole runs of the program: the 8-bit TIFF
// and PNG pixels are the PPM's bytes of the same run, the 16-bit formats
// hold the same values, the format follows the name (or --format), every
// format goes to standard output, a batch gives each file its format, a
// failed write is status 2 with nothing left, an unknown value of each
// option is refused; the spaces' profiles bring a chart back to the sRGB
// picture within 0.5 CIEDE2000.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <lcms2.h>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/nef_writer.h"
#include "tests/support/picture_readers.h"
#include "tests/support/run_process.h"
#include "tiff/tifftags.h"

namespace {

// A pattern NEF with the texts a TIFF carries over, held as the camera
// was turned a quarter clockwise (Orientation 6).
std::string Camera_NEF(uint32_t seed = 3)
{
    nefFixture fixture = Pattern_Fixture(46, 34);
    // Only the samples depend on the seed. A second file made with another seed, as in the batch
    // test, has the same size, texts and orientation, so only its pixels can tell the two apart.
    fixture.samples = Pattern_Samples(46, 34, seed);
    fixture.firstEntries = {Entry(tiffTag::Orientation, tiffType::SHORT, {6}),
                            Entry_Ascii(tiffTag::Make, "NIKON CORPORATION"),
                            Entry_Ascii(tiffTag::DateTime, "2003:04:05 06:07:08")};
    return Build_NEF(fixture);
}

// A fresh directory with one NEF in it for each test. The members are initialised in the order
// they are declared, so dir must stay above nef, which is built from it; the constructor writes
// the file once both are there.
struct scene {
    std::string dir = Make_Temp_Dir();
    std::string nef = dir + "/shot.nef";
    scene() { Write_File(nef, Camera_NEF()); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
};

// Takes the options by value, so appending the input leaves the caller's list as it was. The
// scene's NEF always comes last, after any further input a caller has put among the options. Plain
// names such as p.ppm end up in the scene's directory, where s.Path finds them.
processResult Convert(const scene& s, std::vector<std::string> options)
{
    options.push_back(s.nef);
    return Run_Kelvo(options, s.dir);
}

// Chooses the reader by the leading bytes and not by the name, so a file without a suffix can be
// read too. What is neither P6 nor PNG goes to the TIFF reader. Bytes and 16-bit values both come
// back as uint16_t, so lists from different formats compare directly.
std::vector<uint16_t> Values_Of_File(const std::string& path)
{
    const std::string bytes = Read_File(path);
    // A search from position 0 backwards can only match at the start, so this is a prefix test
    // that does not scan the whole picture. The other tests use the same form.
    if (bytes.rfind("P6", 0) == 0)
        return Read_PPM(bytes).values;
    if (bytes.rfind("\x89PNG", 0) == 0)
        return Read_PNG(path).values;
    return Read_TIFF(path).values;
}

TEST(PictureFormats, EightBitTiffAndPngHoldThePpmBytes)
{
    const scene s;
    // Both settings write the same three names, so the second pass replaces the files of the
    // first; everything must be read back within its own pass.
    for (const char* orient : {"yes", "no"}) {
        const std::string o = std::string("--orient=") + orient;
        const processResult ppm = Convert(s, {o, "--outfile=p.ppm"});
        const processResult tif = Convert(s, {o, "--outfile=p.tif"});
        const processResult png = Convert(s, {o, "--outfile=p.png"});
        ASSERT_EQ(ppm.exitStatus, 0) << ppm.err;
        ASSERT_EQ(tif.exitStatus, 0) << tif.err;
        ASSERT_EQ(png.exitStatus, 0) << png.err;
        // The same reports; only the last progress line names the format.
        EXPECT_EQ(tif.out, ppm.out);
        EXPECT_EQ(png.out, ppm.out);
        // The PPM run's progress up to its writing line is what the other two runs must print as
        // well. Comparing the whole text, and not just searching it, also shows that nothing
        // follows the writing line.
        const std::string ppmErr = ppm.err.substr(0, ppm.err.find("Writing PPM data (p.ppm)\n"));
        EXPECT_EQ(tif.err, ppmErr + "Writing TIFF data (p.tif)\n");
        EXPECT_EQ(png.err, ppmErr + "Writing PNG data (p.png)\n");

        const ppmRead picture = Read_PPM(Read_File(s.Path("p.ppm")));
        const tiffRead tiff = Read_TIFF(s.Path("p.tif"));
        const pngRead pngFile = Read_PNG(s.Path("p.png"));
        // The values compare as bytes only if the PPM is an 8-bit one, hence the stop here before
        // the lists are compared.
        ASSERT_EQ(picture.maxval, 255);
        ASSERT_TRUE(tiff.ok);
        ASSERT_TRUE(pngFile.ok);
        EXPECT_EQ(tiff.values, picture.values) << orient;
        EXPECT_EQ(pngFile.values, picture.values) << orient;
        // One side is compared for each format. As the lists of values have just been found equal
        // in length, the other side follows from it.
        EXPECT_EQ(static_cast<int>(tiff.width), picture.width);
        EXPECT_EQ(static_cast<int>(pngFile.height), picture.height);
        EXPECT_EQ(tiff.bits, 8);
        EXPECT_EQ(pngFile.depth, 8);
        // Turned by kelvo: stored upright; unturned: the camera's.
        EXPECT_EQ(tiff.orientation, std::string(orient) == "yes" ? 1 : 6);
        EXPECT_EQ(tiff.software, "kelvo");
        EXPECT_EQ(tiff.make, "NIKON CORPORATION");
        EXPECT_EQ(tiff.model, "NIKON D1H");
        EXPECT_EQ(tiff.dateTime, "2003:04:05 06:07:08");
        EXPECT_TRUE(tiff.hasProfile);
        // The TIFF's profile was found present just above, so equality here means the PNG carries
        // those same bytes and not that both are empty.
        EXPECT_EQ(pngFile.profile, tiff.profile);
    }
}

// The 8-bit run is the measure for the reports and the histogram, the first 16-bit file for the
// values. The dithered bytes cannot serve for the values, so they are held against them
// afterwards, with a tolerance.
TEST(PictureFormats, SixteenBitFormatsHoldTheSameValuesAndTheSameReports)
{
    const scene s;
    const processResult eight = Convert(s, {"--hist=yes", "--histfile=h8.pgm", "--outfile=p.ppm"});
    ASSERT_EQ(eight.exitStatus, 0) << eight.err;
    std::vector<uint16_t> reference;
    for (const char* name : {"q.ppm", "q.tif", "q.png"}) {
        const processResult run =
            Convert(s, {"--bits=16", "--hist=yes", "--histfile=h16.pgm", std::string("--outfile=") + name});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // The range, the levels and the histogram are the 8-bit run's.
        EXPECT_EQ(run.out, eight.out);
        // From "Writing " on, the text names the format and the file, which differ from run to
        // run, so both sides are cut there.
        EXPECT_EQ(run.err.substr(0, run.err.find("Writing ")), eight.err.substr(0, eight.err.find("Writing ")));
        EXPECT_EQ(Read_File(s.Path("h16.pgm")), Read_File(s.Path("h8.pgm")));
        const std::vector<uint16_t> values = Values_Of_File(s.Path(name));
        // Empty means that no file has been read yet. The first file becomes the reference and
        // agrees with itself; the TIFF and the PNG are then held against the PPM.
        if (reference.empty())
            reference = values;
        EXPECT_EQ(values, reference) << name;
    }
    EXPECT_EQ(Read_PPM(Read_File(s.Path("q.ppm"))).maxval, 65535);
    EXPECT_EQ(Read_TIFF(s.Path("q.tif")).bits, 16);
    EXPECT_EQ(Read_PNG(s.Path("q.png")).depth, 16);
    // Undithered: the dithered bytes scatter around the 16-bit values by
    // at most the errors they carry, and are no further off on average.
    const std::vector<uint16_t> bytes = Read_PPM(Read_File(s.Path("p.ppm"))).values;
    ASSERT_EQ(bytes.size(), reference.size());
    // The differences are summed with their signs, so errors up and down cancel and only a shift
    // of the whole picture remains.
    double sum = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // 65535 / 255 = 257, so dividing by 257 brings a 16-bit value to the scale of the bytes. A
        // value of 25700 becomes 100.0; beside a byte of 101 the difference is -1.0, within the
        // 2.0 allowed.
        const double difference = reference[i] / 257.0 - bytes[i];
        ASSERT_LE(std::abs(difference), 2.0) << i;
        sum += difference;
    }
    // A picture of 46 x 34 pixels has 4692 values, so the signed sum has to stay below 234.6 in
    // either direction.
    EXPECT_LT(std::abs(sum / static_cast<double>(bytes.size())), 0.05);
}

// The BT.709 curve with the C library's pow, and the 16-bit rounding.
double Curve(double v) { return v <= 0.018 ? 4.5 * v : 1.099 * std::pow(v, 0.45) - 0.099; }
uint16_t Sixteen_Bits(double v)
{
    // Written as a negation so that NaN, for which every comparison is false, also gives 0, along
    // with zero and the negative values the matrix can produce.
    if (!(v > 0.0))
        return 0;
    // Rounds half up: 0.5 gives 32767.5 + 0.5 = 32768. From 1.0 on the value is clipped, so the
    // cast never gets a number beyond the type's range.
    return v >= 1.0 ? 65535 : static_cast<uint16_t>(std::min(65535.0, std::trunc(v * 65535.0 + 0.5)));
}

TEST(PictureFormats, SixteenBitValuesAreTheExactConversionOfTheSamples)
{
    // Without interpolation each pixel holds its site's sample / 8192 in
    // its colour's channel (blue, green / green, red) and 0 in the
    // others; the D1 family's matrix then gives the value times its
    // column, and the curve of 1.6 times that is the picture's value.
    const double matrix[3][3] = {
        {1.0428413, -0.3416602, 0.0509819}, {-0.1237831, 1.2423621, -0.3368242}, {-0.0078414, -0.3630551, 1.1382747}};
    const uint32_t width = 46, height = 34;
    const std::vector<uint16_t> samples = Pattern_Samples(width, height, 5);
    nefFixture fixture = Pattern_Fixture(width, height);
    fixture.samples = samples;
    const scene s;
    // Replaces the scene's NEF before any run. This fixture does not get the Orientation entry of
    // Camera_NEF, and the expected values are listed in the order of the samples, row by row.
    Write_File(s.nef, Build_NEF(fixture));
    std::vector<uint16_t> expected;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Even rows run blue, green and odd rows green, red, with 0, 1 and 2 for red, green
            // and blue. The pixel at x = 1, y = 1 is therefore red, the one at x = 0, y = 1 green.
            const int colour = y % 2 == 0 ? (x % 2 == 0 ? 2 : 1) : (x % 2 == 0 ? 1 : 0);
            // The stored sample is doubled before the division, so a sample of 2048 counts as 4096
            // / 8192 = 0.5.
            const double v = samples[y * width + x] * 2 / 8192.0;
            // With two channels at 0, the matrix product is just the column of the site's colour.
            // A green site with v = 0.5 gives red 1.6 * (-0.3416602 * 0.5), about -0.273, which is
            // stored as 0, and green about 0.994 before the curve. The grouping of the factors
            // matters: another order may round differently, and the comparison is exact.
            for (int k = 0; k < 3; ++k)
                expected.push_back(Sixteen_Bits(Curve(1.6 * (matrix[k][colour] * v))));
        }
    for (const char* name : {"e.ppm", "e.tif", "e.png"}) {
        const processResult run = Convert(s, {"--interp=null", "--bits=16", std::string("--outfile=") + name});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(Values_Of_File(s.Path(name)), expected) << name;
    }
}

TEST(PictureFormats, TheNameOrTheOptionChoosesTheFormat)
{
    const scene s;
    // The file each run must leave and the bytes it must begin with. Letter case does not matter
    // in a suffix, only the last suffix counts (a.tif.ppm is a PPM), .pgm also gives a PPM, and
    // --format wins over the name. The last three rows give no name and so show the default one,
    // nef with the format's suffix.
    const struct {
        std::vector<std::string> options;
        const char* file;
        const char* magic;
    } cases[] = {
        {{"--outfile=a.TIF"}, "a.TIF", "II"},
        {{"--outfile=a.tiff"}, "a.tiff", "II"},
        {{"--outfile=a.Png"}, "a.Png", "\x89PNG"},
        {{"--outfile=a.pgm"}, "a.pgm", "P6\n"},
        {{"--outfile=a.tif.ppm"}, "a.tif.ppm", "P6\n"},
        {{"--format=png", "--outfile=b.tif"}, "b.tif", "\x89PNG"},
        {{"--format=PPM", "--outfile=c.png"}, "c.png", "P6\n"},
        {{"--format=tiff"}, "nef.tif", "II"},
        {{"--format=png"}, "nef.png", "\x89PNG"},
        {{"--format=ppm"}, "nef.ppm", "P6\n"},
    };
    for (const auto& c : cases) {
        const processResult run = Convert(s, c.options);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(Read_File(s.Path(c.file)).rfind(c.magic, 0), 0u) << c.file;
    }
}

TEST(PictureFormats, EveryFormatGoesToStandardOutput)
{
    const scene s;
    for (const char* format : {"ppm", "tiff", "png"}) {
        for (const char* bits : {"8", "16"}) {
            // The name "named" has no suffix, so the format of both runs rests on --format alone.
            const std::string f = std::string("--format=") + format, b = std::string("--bits=") + bits;
            const processResult named = Convert(s, {f, b, "--outfile=named"});
            const processResult piped = Convert(s, {f, b, "--outfile=-"});
            ASSERT_EQ(named.exitStatus, 0) << named.err;
            ASSERT_EQ(piped.exitStatus, 0) << piped.err;
            // Compared byte for byte, so a single line of report mixed into standard output would
            // fail here.
            EXPECT_EQ(piped.out, Read_File(s.Path("named"))) << format << " " << bits;
            // The range then goes to standard error.
            EXPECT_NE(piped.err.find(named.out), std::string::npos);
        }
    }
    // Without --format, standard output gets a PPM.
    const processResult plain = Convert(s, {"--bits=16", "--outfile=-"});
    EXPECT_EQ(plain.out.rfind("P6\n", 0), 0u);
}

TEST(PictureFormats, AFifoGetsTheWholeFileInOnePass)
{
    const scene s;
    const std::string fifo = s.Path("pipe.tif");
    // The .tif in the FIFO's name chooses the format, just as it does for the ordinary file it is
    // compared with.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* bits : {"8", "16"}) {
        const processResult named = Convert(s, {std::string("--bits=") + bits, "--outfile=named.tif"});
        ASSERT_EQ(named.exitStatus, 0) << named.err;
        // A reader beside the run: the FIFO is written in place, as it
        // is opened, and cannot seek.
        std::string received;
        // Opening a FIFO for reading waits until someone opens it for writing, so the reader needs
        // a thread of its own, started before the run. The thread fills received without a lock;
        // nothing else may touch it until the join.
        std::thread reader([&] {
            std::ifstream in(fifo, std::ios::binary);
            received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        });
        const processResult run = Convert(s, {std::string("--bits=") + bits, "--outfile=" + fifo});
        // Should the run not have opened it, the reader still ends.
        const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing fails when nobody has the FIFO open for reading, and
        // then there is nothing to close. Otherwise the close gives a reader still waiting its end
        // of file.
        if (unblock >= 0)
            close(unblock);
        // The join must come before received is read. No ASSERT may stand between the thread's
        // start and this line: it would return from the test, and destroying a thread that is not
        // joined ends the whole program.
        reader.join();
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(received, Read_File(s.Path("named.tif"))) << bits << " bits";
    }
}

TEST(PictureFormats, EachFileOfABatchFollowsItsName)
{
    const scene s;
    Write_File(s.Path("other.nef"), Camera_NEF(9));
    for (const char* pattern : {"%f.tif", "%f.png", "%f-16.tif"}) {
        // Convert adds shot.nef behind other.nef, which makes the two inputs the summary line
        // counts.
        std::vector<std::string> options = {std::string("--outfile=") + pattern, s.Path("other.nef")};
        if (std::string(pattern).find("16") != std::string::npos)
            options.insert(options.begin(), "--bits=16");
        const processResult run = Convert(s, options);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_NE(run.err.find("Converted 2 of 2 files"), std::string::npos) << run.err;
        for (const char* input : {"shot", "other"}) {
            std::string name = pattern;
            // %f stands for the input's name without .nef: "%f-16.tif" becomes "shot-16.tif" for
            // shot.nef.
            name.replace(name.find("%f"), 2, input);
            // The same input converted alone, at the same depth, is the measure. As the two inputs
            // hold different samples, a batch that mixed up its files would show here.
            const processResult single =
                Run_Kelvo({std::string(pattern).find("16") != std::string::npos ? "--bits=16" : "--bits=8",
                           "--outfile=single", s.Path(std::string(input) + ".nef")},
                          s.dir);
            ASSERT_EQ(single.exitStatus, 0);
            EXPECT_EQ(Values_Of_File(s.Path(name)), Values_Of_File(s.Path("single"))) << name;
            // Equal values say nothing about the format, since Values_Of_File reads any of the
            // three; the leading bytes settle it.
            EXPECT_EQ(Read_File(s.Path(name)).rfind(name.find(".png") != std::string::npos ? "\x89PNG" : "II", 0), 0u)
                << name;
        }
    }
}

TEST(PictureFormats, AFailedWriteIsStatusTwoAndLeavesNothing)
{
    const scene s;
    for (const char* name : {"p.tif", "p.png", "p.ppm"}) {
        for (const char* bits : {"8", "16"}) {
            // The directory "missing" is never made, so opening the output fails whatever the
            // format.
            const std::string missing = s.Path("missing/") + name;
            const processResult run = Convert(s, {std::string("--bits=") + bits, "--outfile=" + missing});
            EXPECT_EQ(run.exitStatus, 2);
            EXPECT_NE(run.err.find("Unable to open output file '" + missing + "': No such file or directory\n"),
                      std::string::npos)
                << run.err;
            struct stat info;
            // A stat that fails means that nothing exists under this name, neither a picture nor
            // an empty file.
            EXPECT_NE(stat(missing.c_str(), &info), 0);
        }
    }
    struct stat full;
    // Linux's /dev/full opens normally and fails each write for want of space, which tests a
    // failure after the opening. Where it does not exist, the part above has already run.
    if (stat("/dev/full", &full) != 0)
        GTEST_SKIP() << "no /dev/full to fill";
    for (const char* format : {"tiff", "png", "ppm"}) {
        for (const char* bits : {"8", "16"}) {
            const processResult run =
                Convert(s, {std::string("--format=") + format, std::string("--bits=") + bits, "--outfile=/dev/full"});
            EXPECT_EQ(run.exitStatus, 2) << format;
            EXPECT_NE(run.err.find("Unable to write output file '/dev/full': No space left on device\n"),
                      std::string::npos)
                << format << ": " << run.err;
        }
    }
}

TEST(PictureFormats, UnknownValuesAreRefusedNamingTheValues)
{
    const scene s;
    // "016" shows that the value is compared as text and not read as a number. "tif" is refused
    // here although it is accepted as a file's suffix.
    const struct {
        const char* option;
        const char* line;
    } cases[] = {
        {"--bits=12", "Unknown value '12' for --bits (8 or 16)"},
        {"--bits=", "Unknown value '' for --bits (8 or 16)"},
        {"--bits=016", "Unknown value '016' for --bits (8 or 16)"},
        {"--format=jpeg", "Unknown value 'jpeg' for --format (ppm, tiff or png)"},
        {"--format=tif", "Unknown value 'tif' for --format (ppm, tiff or png)"},
        {"--space=lab", "Unknown value 'lab' for --space (srgb, adobe or prophoto)"},
    };
    for (const auto& c : cases) {
        const processResult run = Convert(s, {c.option, "--outfile=never.tif"});
        EXPECT_EQ(run.exitStatus, 2) << c.option;
        EXPECT_EQ(run.out, "");
        // The whole of standard error is compared: one line with the reason, an empty line, the
        // hint, and nothing of a conversion that had begun.
        EXPECT_EQ(run.err, std::string(c.line) + "\n\nSee '" + KELVO_BINARY + " --help' for usage information.\n");
        struct stat info;
        EXPECT_NE(stat(s.Path("never.tif").c_str(), &info), 0);
    }
    // Letter case aside, the names are taken.
    EXPECT_EQ(Convert(s, {"--space=ProPhoto", "--format=PNG", "--outfile=x"}).exitStatus, 0);
}

// Gives the empty text when Little CMS cannot open the bytes. A picture without a profile, whose
// list is empty, thus matches the "" in the table of the test below.
std::string Profile_Description_Of(const std::vector<unsigned char>& bytes)
{
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (profile == nullptr)
        return "";
    char text[256] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    cmsCloseProfile(profile);
    return text;
}

TEST(PictureFormats, SpacesNameTheirStepAndProfile)
{
    const scene s;
    const struct {
        std::vector<std::string> options;
        const char* step;         // the colour line, or "" for none
        const char* description;  // of the profile, or "" for none
    } cases[] = {
        {{}, "Color correcting to sRGB...\n", "kelvo sRGB primaries, BT.709 curve"},
        {{"--space=adobe"}, "Color correcting to Adobe RGB...\n", "kelvo Adobe RGB (1998) primaries, BT.709 curve"},
        {{"--space=prophoto", "--gc=no"},
         "Color correcting to ProPhoto RGB...\n",
         "kelvo ProPhoto RGB primaries, linear curve"},
        {{"--space=adobe", "--cc=no"}, "", ""},
    };
    for (const auto& c : cases) {
        for (const char* name : {"s.tif", "s.png"}) {
            std::vector<std::string> options = c.options;
            options.push_back(std::string("--outfile=") + name);
            const processResult run = Convert(s, options);
            ASSERT_EQ(run.exitStatus, 0) << run.err;
            // Searching for an empty text always succeeds, so the rows without a colour step look
            // for the absence of the words all such lines begin with.
            if (*c.step != '\0') {
                EXPECT_NE(run.err.find(c.step), std::string::npos) << run.err;
            } else {
                EXPECT_EQ(run.err.find("Color correcting"), std::string::npos) << run.err;
            }
            const std::vector<unsigned char> profile =
                std::string(name) == "s.tif" ? Read_TIFF(s.Path(name)).profile : Read_PNG(s.Path(name)).profile;
            EXPECT_EQ(Profile_Description_Of(profile), c.description) << name;
        }
    }
    // The camera's colours: --space changes nothing.
    ASSERT_EQ(Convert(s, {"--cc=no", "--space=prophoto", "--outfile=c1.tif"}).exitStatus, 0);
    ASSERT_EQ(Convert(s, {"--cc=no", "--outfile=c2.tif"}).exitStatus, 0);
    // Whole files are compared, so the tags must agree as well as the pixels.
    EXPECT_EQ(Read_File(s.Path("c1.tif")), Read_File(s.Path("c2.tif")));
    // The default space is today's picture.
    ASSERT_EQ(Convert(s, {"--space=srgb", "--outfile=d1.ppm"}).exitStatus, 0);
    ASSERT_EQ(Convert(s, {"--outfile=d2.ppm"}).exitStatus, 0);
    EXPECT_EQ(Read_File(s.Path("d1.ppm")), Read_File(s.Path("d2.ppm")));
}

}  // namespace
