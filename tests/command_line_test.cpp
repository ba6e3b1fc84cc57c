/*
 * Starts the built program once for each row of a table and compares exit status, standard output
 * and standard error with the expected values. The streams are matched whole, so an extra, missing
 * or reworded line fails the row. The expected texts are put together from a few helpers, and
 * variants of the option summary are made by editing one bracketed setting in the default text.
 * Several rows combine two conditions to pin down which one the program acts on first.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_process.h"

// The whole program run as a process: its two streams and its status.

namespace {

// The build has to define this macro as a string. The path also appears inside the expected usage
// and error texts, so the program must be started under exactly this name.
const std::string program = KELVO_BINARY;
// Built from program, so it must stay below it: globals in one source file are initialized in the
// order of their definitions.
const std::string hint = "\nSee '" + program + " --help' for usage information.\n";

// The brackets hold the settings in force when no option is given. A changed default, a new option
// or different spacing in the program has to be repeated here.
std::string Default_Summary()
{
    return "Summary of options (Current settings in []'s)\n"
           "\n"
           "Data source options:\n"
           "  --startx=<pixels>      Start X position of processed output [minimum]\n"
           "  --starty=<pixels>      Start Y position of processed output [minimum]\n"
           "  --width=<pixels>       Width of processed output [maxmimum]\n"
           "  --height=<pixels>      Height of processed output [maxmimum]\n"
           "  --interp=<name>        Interpolation algorithm [gradlumin]\n"
           "                         Available: null, basic, rgb, lumin, gradlumin, rcd\n"
           "\n"
           "Post-processing options:\n"
           "  --cc=<yes/no>          Perform sRGB color correction [Yes]\n"
           "  --space=<name>         Output colour space: srgb, adobe, prophoto [srgb]\n"
           "  --scale=<value>        Set linear scale factor [1.6]\n"
           "  --gc=<yes/no>          Perform gamma correction [Yes]\n"
           "  --orient=<yes/no>      Turn the picture as the camera was held [Yes]\n"
           "\n"
           "File options:\n"
           "  --hist=<yes/no>        Create histogram file [No]\n"
           "  --histfile=<filename>  Histogram filename [histo.pgm]\n"
           "  --outfile=<filename>   Image output filename [nef.ppm]\n"
           "  --bits=<8/16>          Bits per output channel [8]\n"
           "  --format=<name>        Output file format: ppm, tiff, png [by the name]\n"
           "  --jobs=<n>             Files converted at once [auto]\n"
           "\n"
           "Misc. Options:\n"
           "  --preview              Write the embedded preview instead of converting.\n"
           "  --info=<text/json>     Describe the files instead of converting.\n"
           "  --show                 Show current settings before starting.\n"
           "  --help                 Show options and exit.\n"
           "\n";
}

std::string Missing_File_Error(const std::string& name)
{
    return "Failed to open NEF input file '" + name + "':nNo such file or directory\n";
}

// One run of the program. The arguments leave out the program name, and the label serves only to
// identify the row in a failure message.
struct caseRow {
    const char* label;
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
};

}  // namespace

TEST(CommandLine, RunsAsAProcess)
{
    const std::string missing = "/nonexistent-dir/missing.nef";
    std::string summary = Default_Summary();
    std::string showX = summary;
    // find returns the first match, which is the startx line, so starty keeps its [minimum]. The
    // count 9 is the length of the replaced text; if the text were absent, replace would throw.
    showX.replace(showX.find("[minimum]"), 9, "[3]");
    std::string showRcd = summary;
    // The brackets in the search text matter: the list of available names also contains gradlumin,
    // but without them.
    showRcd.replace(showRcd.find("[gradlumin]"), 11, "[rcd]");
    // Some rows fix an order of events. A bad option wins over --help and suppresses the usage
    // text, --help ends the run before a missing file is noticed, and --show prints its summary
    // before the file fails to open. A run without a file name reports that on the error stream
    // yet ends with status 0.
    const caseRow rows[] = {
        {"no arguments", {}, 0, "", "No filename given. Exiting\n" + hint},
        {"show alone", {"--show"}, 0, summary, "No filename given. Exiting\n" + hint},
        {"help", {"--help"}, 0, "Usage: " + program + " [options] filename\n\n" + summary, ""},
        {"help with a bad option",
         {"--help", "--bogus"},
         2,
         "",
         program + ": Error - unknown option '--bogus' used.\n" + hint},
        {"help with a missing file",
         {"--help", missing},
         0,
         "Usage: " + program + " [options] filename\n\n" + summary,
         ""},
        {"missing file", {missing}, 2, "", Missing_File_Error(missing)},
        {"options after the file name are applied",
         {missing, "--startx=3", "--show"},
         2,
         showX,
         Missing_File_Error(missing)},
        {"the sixth interpolator in the summary",
         {"--interp=rcd", "--show"},
         0,
         showRcd,
         "No filename given. Exiting\n" + hint},
        {"a second file name needs names of its own",
         {missing, "/other/second.nef"},
         2,
         "",
         "Several input files need %f in --outfile\n"},
        {"arguments after a lone dash are file names", {"-", "--show"}, 2, "", Missing_File_Error("--show")},
        {"a bad boolean", {"--cc=maybe", missing}, 2, "", "Unknown boolean value for cc\n" + hint},
    };
    // The checks do not stop at a failure, so one run of the test reports every row that differs.
    for (const caseRow& row : rows) {
        processResult result = Run_Kelvo(row.arguments);
        EXPECT_EQ(result.exitStatus, row.status) << row.label;
        EXPECT_EQ(result.out, row.out) << row.label;
        EXPECT_EQ(result.err, row.err) << row.label;
    }
}
