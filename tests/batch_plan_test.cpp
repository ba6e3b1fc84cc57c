/*
 * Checks how a run's arguments become a list of inputs with their output names, and which lists
 * are refused. Collect_Inputs takes the arguments, Plan_Files fills in the %f and %d patterns and
 * refuses names that clash, and Output_Key gives the resolved path by which two spellings of one
 * file can be recognised. The table test turns a refusal into an exception to go through many
 * cases in one process, while the death test lets the process really exit. Cases that depend on
 * links or existing files use a temporary folder made by Make_Folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/batch_plan.h"
#include "tests/support/capture_stream.h"
#include "tests/support/fail_hook.h"
#include "tests/support/run_process.h"

// The inputs of a run and their output names, checked before anything
// is converted.

namespace {

// A folder holding a.nef, b.nef, out-a.nef, sub/ and a symbolic link
// l.ppm pointing at m.ppm (which does not exist).
std::string Make_Folder()
{
    const std::string folder = Make_Temp_Dir();
    for (const char* name : {"a.nef", "b.nef", "out-a.nef"}) {
        std::FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
        // EXPECT_NE records a failure but goes on, so the null check below is still needed before
        // fclose.
        EXPECT_NE(file, nullptr);
        if (file != nullptr)
            std::fclose(file);
    }
    EXPECT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
    EXPECT_EQ(symlink("m.ppm", (folder + "/l.ppm").c_str()), 0);
    return folder;
}

struct planCase {
    const char* label;
    std::vector<std::string> inputs;
    std::string outfile;
    bool hist;
    std::string histfile;
    std::vector<plannedFile> files;  // expected when the plan is accepted
    std::string error;               // the line, when it is refused
};

// Writes a plan as one line per file, so that a single string comparison covers the names and
// their order and a mismatch prints readably. An empty plan gives an empty string.
std::string Plan_Text(const std::vector<plannedFile>& files)
{
    std::string text;
    for (const plannedFile& file : files)
        text += file.input + " -> " + file.outfile + " + " + file.histfile + "\n";
    return text;
}

TEST(BatchPlan, NamesEachInputOrRefusesBeforeAnythingIsConverted)
{
    const std::string d = Make_Folder();
    // Ends in the two dashes so that each row appends just the name of the option at fault.
    const std::string need = "Several input files need %f in --";
    // Rows with plain relative names need no such files on disk; those built on d rely on what is
    // there. For the symbolic link, l.nef gives l.ppm, which points at m.ppm, the very name m.nef
    // gives, so the two clash although their texts differ. For the histogram, a.nef with %f-h.pgm
    // gives a-h.pgm, and so does a-h.nef with %f.pgm. A clash is reported under the first input's
    // spelling of the output.
    const planCase cases[] = {
        {"one input keeps the names as given",
         {"x.nef"},
         "nef.ppm",
         false,
         "histo.pgm",
         {{"x.nef", "nef.ppm", ""}},
         ""},
        {"one input with the histogram",
         {"x.nef"},
         "nef.ppm",
         true,
         "histo.pgm",
         {{"x.nef", "nef.ppm", "histo.pgm"}},
         ""},
        {"one input with %d and %f",
         {"shots/DSC_1.NEF"},
         "%d/%f.ppm",
         false,
         "",
         {{"shots/DSC_1.NEF", "shots/DSC_1.ppm", ""}},
         ""},
        {"several inputs in the order given",
         {"b.nef", "a.nef", "c/d.NEF"},
         "%f.ppm",
         true,
         "%f-h.pgm",
         {{"b.nef", "b.ppm", "b-h.pgm"}, {"a.nef", "a.ppm", "a-h.pgm"}, {"c/d.NEF", "d.ppm", "d-h.pgm"}},
         ""},
        {"an unused histogram name may lack %f and hold anything",
         {"a.nef", "b.nef"},
         "%f.ppm",
         false,
         "%q",
         {{"a.nef", "a.ppm", ""}, {"b.nef", "b.ppm", ""}},
         ""},
        {"a lone input may write a fixed name",
         {"a.nef"},
         "fixed.ppm",
         true,
         "fixed.pgm",
         {{"a.nef", "fixed.ppm", "fixed.pgm"}},
         ""},
        {"several inputs without %f in --outfile", {"a.nef", "b.nef"}, "nef.ppm", false, "", {}, need + "outfile"},
        {"a literal %f is no %f", {"a.nef", "b.nef"}, "%%f.ppm", false, "", {}, need + "outfile"},
        {"%d alone does not tell inputs of one folder apart",
         {"a.nef", "b.nef"},
         "%d.ppm",
         false,
         "",
         {},
         need + "outfile"},
        {"several inputs without %f in --histfile",
         {"a.nef", "b.nef"},
         "%f.ppm",
         true,
         "histo.pgm",
         {},
         need + "histfile"},
        {"an unknown sequence is reported before the missing %f",
         {"a.nef", "b.nef"},
         "%x.ppm",
         false,
         "",
         {},
         "Unknown sequence '%x' in --outfile (%f, %d and %% are known)"},
        {"an unknown sequence in a used histogram name",
         {"a.nef"},
         "%f.ppm",
         true,
         "%f%y.pgm",
         {},
         "Unknown sequence '%y' in --histfile (%f, %d and %% are known)"},
        {"two folders, one stem",
         {"a/x.nef", "b/y.nef", "c/x.NEF"},
         "%f.ppm",
         false,
         "",
         {},
         "Input files 'a/x.nef' and 'c/x.NEF' would both be written to 'x.ppm'"},
        {"the same input twice",
         {"x.nef", "x.nef"},
         "%f.ppm",
         false,
         "",
         {},
         "Input files 'x.nef' and 'x.nef' would both be written to 'x.ppm'"},
        {"one picture is another input's histogram",
         {"a.nef", "a-h.nef"},
         "%f.pgm",
         true,
         "%f-h.pgm",
         {},
         "Input files 'a.nef' and 'a-h.nef' would both be written to 'a-h.pgm'"},
        {"two spellings of one folder",
         {d + "/x.nef", d + "/sub/../x.nef"},
         "%d/%f.ppm",
         false,
         "",
         {},
         "Input files '" + d + "/x.nef' and '" + d + "/sub/../x.nef' would both be written to '" + d + "/x.ppm'"},
        {"a symbolic link and the file it names",
         {"l.nef", "m.nef"},
         d + "/%f.ppm",
         false,
         "",
         {},
         "Input files 'l.nef' and 'm.nef' would both be written to '" + d + "/l.ppm'"},
        {"an output that is another input",
         {d + "/a.nef", d + "/out-a.nef"},
         "%d/out-%f.nef",
         false,
         "",
         {},
         "Output file '" + d + "/out-a.nef' of '" + d + "/a.nef' is the input file '" + d + "/out-a.nef'"},
        {"an output that is its own input is left to its conversion",
         {d + "/a.nef", d + "/b.nef"},
         "%d/%f.nef",
         false,
         "",
         {{d + "/a.nef", d + "/a.nef", ""}, {d + "/b.nef", d + "/b.nef", ""}},
         ""},
    };
    for (const planCase& row : cases) {
        // While the hook lives, a refusal arrives as a failedRun exception instead of ending the
        // test program. Hook and streams are made anew for each row, so no row sees text left by
        // the one before.
        failHook hook;
        capturedStreams streams;
        std::vector<plannedFile> files;
        try {
            files = Plan_Files(row.inputs, row.outfile.c_str(), row.hist, row.histfile.c_str());
            // Reached only when Plan_Files returned, so a row that expects a refusal fails here.
            EXPECT_EQ(row.error, "") << row.label << ": accepted";
        } catch (const failedRun& failure) {
            EXPECT_EQ(failure.status, 2) << row.label;
        }
        // After a refusal the assignment never happened and files is still empty, which matches
        // the empty list in the refused rows. A row refused against expectation fails here and at
        // the error text.
        EXPECT_EQ(Plan_Text(files), Plan_Text(row.files)) << row.label;
        EXPECT_EQ(streams.err.str(), row.error.empty() ? "" : row.error + "\n") << row.label;
        EXPECT_EQ(streams.out.str(), "") << row.label;
    }
}

TEST(BatchPlanDeathTest, CollisionEndsTheRunWithStatus2)
{
    // No hook is set here, so the child process really exits. The anchors ^ and $ require the
    // message to be everything on standard error, without a second line.
    EXPECT_EXIT(Plan_Files({"a/x.nef", "b/x.nef"}, "%f.ppm", false, ""), ::testing::ExitedWithCode(2),
                "^Input files 'a/x.nef' and 'b/x.nef' would both be written to 'x.ppm'\n$");
}

TEST(BatchPlan, OutputKeysTellOneFileFromAnother)
{
    const std::string d = Make_Folder();
    char* resolved = realpath(d.c_str(), nullptr);
    // Stops the test here, since building a std::string from a null pointer is undefined. The
    // resolved folder is needed because the temporary folder may itself be reached through a link,
    // and the keys below are expected in resolved form.
    ASSERT_NE(resolved, nullptr);
    const std::string real(resolved);
    std::free(resolved);
    EXPECT_EQ(Output_Key(d + "/a.nef"), real + "/a.nef");             // exists
    EXPECT_EQ(Output_Key(d + "/sub/../new.ppm"), real + "/new.ppm");  // its folder exists
    EXPECT_EQ(Output_Key(d + "/l.ppm"), real + "/m.ppm");             // a link to a file yet to be made
    EXPECT_EQ(Output_Key(d + "/sub/"), real + "/sub");
    // The expected key starts with d and not real: as the folder nodir does not exist, the path
    // comes back just as it was given.
    EXPECT_EQ(Output_Key(d + "/nodir/x.ppm"), d + "/nodir/x.ppm");  // nothing to resolve
    EXPECT_EQ(Output_Key("/new-file-in-root"), "/new-file-in-root");
    EXPECT_NE(Output_Key(d + "/a.nef"), Output_Key(d + "/b.nef"));
}

TEST(BatchPlan, InputsAreEveryArgumentAfterTheProgramName)
{
    // Writable arrays, because argv holds char* and string literals are const.
    char program[] = "kelvo", first[] = "b.nef", second[] = "", third[] = "--not-an-option";
    char* argv[] = {program, first, second, third, nullptr};
    // The count of 4 includes the program name. An empty argument and one that looks like an
    // option are both kept as inputs, in their order.
    EXPECT_EQ(Collect_Inputs(4, argv), (std::vector<std::string>{"b.nef", "", "--not-an-option"}));
    // The same argv with a count of 1 gives no inputs: the count ends the list, not the null
    // pointer after the last argument.
    EXPECT_EQ(Collect_Inputs(1, argv), std::vector<std::string>{});
}

}  // namespace
