/*
 * Each test writes small NEF files into a temporary directory, runs the program there, and
 * compares status, both streams and the directory's names with exact expected values. Inputs come
 * from two builders, one with all three previews and one with the thumbnail alone, so the expected
 * output is known byte for byte. Comparing the whole set of names also catches stray files. The
 * last test uses a real camera file instead and is skipped when that file is absent.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <set>
#include <string>
#include <vector>

#include "tests/support/preview_nef.h"
#include "tests/support/run_process.h"

// --preview as the program runs it: the file written and its name, both
// streams and the status, alone and in batches.

namespace {

// The names in a directory.
std::set<std::string> Names_In(const std::string& directory)
{
    // A set makes the comparison independent of the order in which readdir returns the names.
    std::set<std::string> names;
    DIR* folder = opendir(directory.c_str());
    // A directory that cannot be opened gives an empty set, which fails the comparison in the
    // caller, since each expected set names at least one file.
    if (folder == nullptr)
        return names;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    closedir(folder);
    return names;
}

// A file with all three kinds: thumbnail 16 x 12, a 64 x 48 JPEG in the
// sub-directory and a 32 x 24 one in the maker note.
std::string Full_NEF()
{
    // The pixel counts are 192, 3072 and 768, so the sub-directory's 64 x 48 JPEG is the one the
    // program must choose.
    previewNefFixture fixture;
    fixture.thumbnailWidth = 16;
    fixture.thumbnailHeight = 12;
    fixture.subJpeg = Tiny_Jpeg(64, 48);
    fixture.noteJpeg = Tiny_Jpeg(32, 24);
    return Build_Preview_NEF(fixture);
}

// Both JPEG fields keep their defaults, which leaves the RGB thumbnail as the only candidate.
std::string Thumbnail_Only_NEF()
{
    previewNefFixture fixture;
    fixture.thumbnailWidth = 16;
    fixture.thumbnailHeight = 12;
    return Build_Preview_NEF(fixture);
}

// Built during static initialization, so Thumbnail_Bytes must not rely on globals of another
// source file. The header takes 13 bytes, and 16 x 12 pixels of three bytes add 576.
const std::string thumbnailPpm = "P6\n16 12\n255\n" + Thumbnail_Bytes(16, 12);

TEST(PreviewCli, TheLargestJpegGoesToPreviewJpg)
{
    const std::string folder = Make_Temp_Dir();
    Write_File(folder + "/shot.nef", Full_NEF());
    const processResult run = Run_Kelvo({"--preview", "shot.nef"}, folder);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // Exactly one new name: the other two previews must not be written as well.
    EXPECT_EQ(Names_In(folder), (std::set<std::string>{"shot.nef", "preview.jpg"}));
    EXPECT_EQ(Read_File(folder + "/preview.jpg"), Tiny_Jpeg(64, 48));
}

TEST(PreviewCli, AnRgbThumbnailGoesToPreviewPpm)
{
    const std::string folder = Make_Temp_Dir();
    Write_File(folder + "/shot.nef", Thumbnail_Only_NEF());
    // The option follows the file name here, the reverse of the test above, so both orders are
    // covered.
    const processResult run = Run_Kelvo({"shot.nef", "--preview"}, folder);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Names_In(folder), (std::set<std::string>{"shot.nef", "preview.ppm"}));
    EXPECT_EQ(Read_File(folder + "/preview.ppm"), thumbnailPpm);
}

TEST(PreviewCli, AnExplicitNameIsUsedAsGivenAndStandardOutputWorks)
{
    const std::string folder = Make_Temp_Dir();
    Write_File(folder + "/shot.nef", Thumbnail_Only_NEF());
    // For shot.nef, %f gives "shot", without the extension. The .jpg ending is kept although the
    // content is a PPM: the kind of preview does not alter a name the user gave.
    const processResult named = Run_Kelvo({"--preview", "--outfile=%d/%f-thumb.jpg", "shot.nef"}, folder);
    EXPECT_EQ(named.exitStatus, 0) << named.err;
    EXPECT_EQ(Read_File(folder + "/shot-thumb.jpg"), thumbnailPpm);

    Write_File(folder + "/full.nef", Full_NEF());
    // --show prints a summary while the picture goes to standard output. The exact comparison
    // below fails if even one byte of the summary gets into the JPEG.
    const processResult piped = Run_Kelvo({"--preview", "--outfile=-", "--show", "full.nef"}, folder);
    EXPECT_EQ(piped.exitStatus, 0);
    EXPECT_EQ(piped.out, Tiny_Jpeg(64, 48));
    // The summary goes to standard error, out of the picture's way.
    EXPECT_EQ(piped.err.rfind("Summary of options (Current settings in []'s)\n", 0), 0u) << piped.err;
}

// A valid TIFF without previews and a file that is no TIFF at all get the same message and the
// same status.
TEST(PreviewCli, AFileWithoutPreviewWritesNothing)
{
    const std::string folder = Make_Temp_Dir();
    Write_File(folder + "/bare.nef", Build_Preview_NEF(previewNefFixture()));
    Write_File(folder + "/text.nef", "not a TIFF file");
    for (const char* name : {"bare.nef", "text.nef"}) {
        const processResult run = Run_Kelvo({"--preview", name}, folder);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("No embedded preview in '") + name + "'\n");
    }
    // Neither run may leave an empty or partial preview file behind.
    EXPECT_EQ(Names_In(folder), (std::set<std::string>{"bare.nef", "text.nef"}));
}

TEST(PreviewCli, ConversionOptionsAreIgnored)
{
    const std::string folder = Make_Temp_Dir();
    Write_File(folder + "/shot.nef", Full_NEF());
    const processResult run =
        Run_Kelvo({"--preview", "--interp=nothing", "--hist=yes", "--histfile=h.pgm", "--startx=100000", "--width=0",
                   "--cc=no", "--scale=0", "--orient=no", "shot.nef"},
                  folder);
    // Status 0 with an empty standard error shows that these values are not even complained about,
    // and the names below show that h.pgm is not written.
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Names_In(folder), (std::set<std::string>{"shot.nef", "preview.jpg"}));
}

// One failure does not stop the batch: c.nef comes after none.nef and is still extracted. The
// status is 2 as soon as one file fails.
TEST(PreviewCli, ABatchSaysWhatWasExtracted)
{
    const std::string folder = Make_Temp_Dir();
    Write_File(folder + "/a.nef", Full_NEF());
    Write_File(folder + "/none.nef", Build_Preview_NEF(previewNefFixture()));
    Write_File(folder + "/c.nef", Thumbnail_Only_NEF());
    // The histogram's name needs no %f: no histogram is written.
    const processResult run =
        Run_Kelvo({"--preview", "--outfile=%f.prev", "--hist=yes", "a.nef", "none.nef", "c.nef", "gone.nef"}, folder);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    // Each file's heading precedes its own error. The count follows, then the failed names in
    // command-line order: none.nef and gone.nef fail, hence 2 of 4.
    EXPECT_EQ(run.err,
              "File 'a.nef'\n"
              "File 'none.nef'\n"
              "No embedded preview in 'none.nef'\n"
              "File 'c.nef'\n"
              "File 'gone.nef'\n"
              "Failed to open NEF input file 'gone.nef':nNo such file or directory\n"
              "Extracted 2 of 4 previews\n"
              "none.nef\n"
              "gone.nef\n");
    EXPECT_EQ(Read_File(folder + "/a.prev"), Tiny_Jpeg(64, 48));
    EXPECT_EQ(Read_File(folder + "/c.prev"), thumbnailPpm);
    // The failed inputs leave no none.prev or gone.prev.
    EXPECT_EQ(Names_In(folder), (std::set<std::string>{"a.nef", "none.nef", "c.nef", "a.prev", "c.prev"}));

    // With no failure the status is 0 and the count is the last line, with no list of names after
    // it.
    const processResult all = Run_Kelvo({"--preview", "--outfile=%f.jpg", "a.nef", "c.nef"}, folder);
    EXPECT_EQ(all.exitStatus, 0);
    EXPECT_EQ(all.err, "File 'a.nef'\nFile 'c.nef'\nExtracted 2 of 2 previews\n");
}

TEST(PreviewCli, NamesAreCheckedAsForPictures)
{
    const std::string folder = Make_Temp_Dir();
    const std::string original = Full_NEF();
    Write_File(folder + "/a.nef", original);
    Write_File(folder + "/b.nef", original);
    // %f removes only the last extension, so a.nef.nef maps to a.nef, which is another input of
    // the same batch.
    Write_File(folder + "/a.nef.nef", original);
    struct refusal {
        std::vector<std::string> arguments;
        std::string err;
    };
    // The first case gives no --outfile: the default name has no %f either, so two inputs would
    // share one output.
    const std::vector<refusal> cases = {
        {{"--preview", "a.nef", "b.nef"}, "Several input files need %f in --outfile\n"},
        {{"--preview", "--outfile=x.jpg", "a.nef", "b.nef"}, "Several input files need %f in --outfile\n"},
        {{"--preview", "--outfile=a.nef", "a.nef"}, "Output file 'a.nef' is the input file\n"},
        {{"--preview", "--outfile=%f", "a.nef", "a.nef.nef"},
         "Output file 'a.nef' of 'a.nef.nef' is the input file 'a.nef'\n"},
        {{"--preview", "--info=text", "a.nef"}, "Cannot use --preview and --info together\n"},
    };
    for (const refusal& c : cases) {
        const processResult run = Run_Kelvo(c.arguments, folder);
        EXPECT_EQ(run.exitStatus, 2) << c.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(Read_File(folder + "/a.nef"), original);
    // In the %f case a.nef itself would have gone to "a". That name is absent, so the whole batch
    // is checked before anything is written.
    EXPECT_EQ(Names_In(folder), (std::set<std::string>{"a.nef", "b.nef", "a.nef.nef"}));
}

// The real D1 file holds only its 160 x 120 thumbnail, stored uncompressed
// in the file: the PPM's body is 57 600 of the file's own bytes.
TEST(PreviewCli, TheD1FileGivesItsThumbnail)
{
    const std::string d1 = std::string(KELVO_SHARED_DIR) + "/real/NIKON_D1.nef";
    const std::string original = Read_File(d1);
    // An empty result is taken to mean that the file is missing, and the test is skipped rather
    // than failed.
    if (original.empty())
        GTEST_SKIP() << d1 << " is not there";
    const std::string folder = Make_Temp_Dir();
    const processResult run = Run_Kelvo({"--preview", d1}, folder);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    const std::string ppm = Read_File(folder + "/preview.ppm");
    const std::string header = "P6\n160 120\n255\n";
    // 15 header bytes and 57 600 of pixels make 57 615. This has to be an ASSERT, because substr
    // below throws if the output is shorter than the header.
    ASSERT_EQ(ppm.size(), header.size() + 160 * 120 * 3);
    EXPECT_EQ(ppm.substr(0, header.size()), header);
    // The whole body must occur as one unbroken run in the input, which shows that the samples
    // were copied without conversion.
    EXPECT_NE(original.find(ppm.substr(header.size())), std::string::npos);
}

}  // namespace
