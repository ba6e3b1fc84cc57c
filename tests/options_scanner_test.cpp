/*
 * Runs options::Process_Options over whole command lines and checks its result, the arguments it
 * leaves in argv, its messages on std::cerr and the values stored. One group of tests uses the
 * program's own table from Create_Options_List, writing into a programSettings; the other uses
 * shortTable, which adds short letters and optional values. A commandLine owns the argument
 * strings, and the scan changes its argc and argv, so each line serves one scan. It must outlive
 * every read of a text setting, because those point into its strings.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "cli/settings.h"
#include "options/options.h"
#include "tests/support/capture_stream.h"

namespace {

// A command line as the program receives it: writable strings that
// outlive the scan, since text settings point into them.
struct commandLine {
    // The program name goes in first, so the first argument is storage[1].
    explicit commandLine(const std::vector<std::string>& arguments)
    {
        storage.push_back("kelvo");
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        // Pointers are taken only once storage is complete: a later push_back could move the
        // strings and leave the slots dangling.
        for (std::string& s : storage)
            slots.push_back(s.data());
        // The closing null is not counted in argc, as in main.
        slots.push_back(nullptr);
        argc = static_cast<int>(storage.size());
        argv = slots.data();
    }
    // Reads argc and argv as the scan left them, program name included. The check on argv[argc]
    // makes sure the null moved down along with the kept arguments.
    std::vector<std::string> Remaining() const
    {
        std::vector<std::string> left;
        for (int i = 0; i < argc; ++i)
            left.push_back(argv[i]);
        EXPECT_EQ(argv[argc], nullptr);
        return left;
    }
    std::vector<std::string> storage;
    std::vector<char*> slots;
    int argc;
    // Points into this object's own slots, so a copied commandLine would still refer to the first
    // one's. It is handed around by pointer or reference instead.
    char** argv;
};

struct scanResult {
    bool result;
    std::vector<std::string> remaining;
    std::string err;
};

// Scans the arguments into settings, which start at the program's defaults.
scanResult Scan_Program_Table(const std::vector<std::string>& arguments, commandLine*& keep, programSettings& settings)
{
    std::vector<options::optionInterface*> table;
    Create_Options_List(table, settings);
    // Handed to the caller, who deletes it after the last look at the settings.
    keep = new commandLine(arguments);
    streamCapture err(std::cerr);
    bool result = options::Process_Options(keep->argc, keep->argv, table, true, true);
    // The options can go now: what they stored is in `settings`, not in them.
    for (options::optionInterface* option : table)
        delete option;
    return {result, keep->Remaining(), err.Text()};
}

struct caseRow {
    std::vector<std::string> arguments;
    bool result;
    std::vector<std::string> remaining;  // after the program name
    std::string err;
};

}  // namespace

TEST(ScannerWithProgramTable, CommandLines)
{
    const std::string width2 = "kelvo: Error - option --width requires an argument\n";
    // A long option takes its value only after "=", so in "--width 640" the 640 stays as an
    // operand and the scan fails. A lone "-" ends the options and is itself removed, whereas "--"
    // is an unknown option. Names must match fully and in case. Errors do not stop the scan: each
    // bad letter of "-wh" gets its own line.
    const caseRow rows[] = {
        {{"--width=640", "photo.nef"}, true, {"photo.nef"}, ""},
        {{"photo.nef", "--width=640"}, true, {"photo.nef"}, ""},
        {{"--width", "640", "photo.nef"}, false, {"640", "photo.nef"}, width2},
        {{"--show=1"}, false, {}, "kelvo: Error - option --show does not take an argument\n"},
        {{"--wid=5", "--WIDTH=5", "--widthx=5"},
         false,
         {},
         "kelvo: Error - unknown option '--wid=5' used.\n"
         "kelvo: Error - unknown option '--WIDTH=5' used.\n"
         "kelvo: Error - unknown option '--widthx=5' used.\n"},
        {{"--", "a.nef"}, false, {"a.nef"}, "kelvo: Error - unknown option '--' used.\n"},
        {{"-", "--width=5", "photo.nef"}, true, {"--width=5", "photo.nef"}, ""},
        {{"a.nef", "-", "-w"}, true, {"a.nef", "-w"}, ""},
        {{"-wh"}, false, {}, "kelvo: Error - unknown option '-w' used.\nkelvo: Error - unknown option '-h' used.\n"},
        {{"--bad", "--height=7", "--cc=maybe", "x.nef"},
         false,
         {"x.nef"},
         "kelvo: Error - unknown option '--bad' used.\nUnknown boolean value for cc\n"},
        {{"", "--show", "b.nef", "c.nef"}, true, {"", "b.nef", "c.nef"}, ""},
    };
    for (const caseRow& row : rows) {
        // Fresh defaults for each row, so no value carries over from the one before.
        programSettings settings;
        commandLine* line = nullptr;
        scanResult scan = Scan_Program_Table(row.arguments, line, settings);
        std::vector<std::string> expected = {"kelvo"};
        expected.insert(expected.end(), row.remaining.begin(), row.remaining.end());
        std::string label = ::testing::PrintToString(row.arguments);
        EXPECT_EQ(scan.result, row.result) << label;
        EXPECT_EQ(scan.remaining, expected) << label;
        EXPECT_EQ(scan.err, row.err) << label;
        delete line;
    }
}

TEST(ScannerWithProgramTable, AppliesValuesToSettings)
{
    programSettings settings;
    commandLine* line = nullptr;
    // The order matters: "--interp=rgb" is the fourth argument, which the address check at the end
    // finds as storage[4].
    scanResult scan = Scan_Program_Table(
        {"--hist=YES", "--cc=off", "--scale=1.5e1", "--interp=rgb", "--outfile=", "--histfile=h.pgm", "--startx=12abc",
         "--starty= -7", "--width=1", "--width=2", "--height=4294967295", "--gc=0", "--show", "--help"},
        line, settings);
    EXPECT_TRUE(scan.result);
    EXPECT_EQ(scan.err, "");
    EXPECT_TRUE(settings.conversion.hist);
    EXPECT_FALSE(settings.conversion.cc);
    EXPECT_FALSE(settings.conversion.gc);
    EXPECT_EQ(settings.conversion.scale, 15.0);
    EXPECT_STREQ(settings.conversion.interp, "rgb");
    // "--outfile=" stores an empty text, not null.
    ASSERT_NE(settings.outfile, nullptr);
    EXPECT_STREQ(settings.outfile, "");
    EXPECT_STREQ(settings.histfile, "h.pgm");
    EXPECT_EQ(settings.conversion.x, 12);
    EXPECT_EQ(settings.conversion.y, -7);
    EXPECT_EQ(settings.conversion.width, 2);  // the later value wins
    // Clamped to the largest int; wrapping would have given -1.
    EXPECT_EQ(settings.conversion.height, INT_MAX);
    EXPECT_TRUE(settings.show);
    EXPECT_TRUE(settings.help);
    // The text settings point into the arguments themselves.
    EXPECT_EQ(settings.conversion.interp, line->storage[4].data() + std::string("--interp=").size());
    delete line;
}

TEST(ScannerWithProgramTable, EmptyWidthValueIsAcceptedAsZero)
{
    programSettings settings;
    commandLine* line = nullptr;
    // The "=" alone counts as giving the required value, and the empty text then reads as 0. Plain
    // "--width" is an error.
    scanResult scan = Scan_Program_Table({"--width=", "--scale=nan"}, line, settings);
    EXPECT_TRUE(scan.result);
    EXPECT_EQ(settings.conversion.width, 0);
    EXPECT_TRUE(std::isnan(settings.conversion.scale));
    delete line;
}

namespace {

// A table with short letters and optional values, as other programs
// would build it.
struct shortTable {
    bool a = false, b = false;
    int w = 0;
    // "unset" tells an untouched option apart from one that stored null or an empty text.
    const char* name = "unset";
    const char* level = "unset";
    std::vector<options::optionInterface*> list;
    shortTable()
    {
        // The options write straight into this object's members, so it must stay in place while
        // they are used.
        list.push_back(new options::boolSetOption("alpha", 'a', a));
        list.push_back(new options::boolSetOption("beta", 'b', b));
        // The last argument decides whether a value is required: yes for -w, no for -n and -l.
        list.push_back(new options::intOption("width", 'w', w, true));
        list.push_back(new options::stringOption("name", 'n', name, false));
        list.push_back(new options::stringOption("level", 'l', level, false));
    }
    ~shortTable()
    {
        for (options::optionInterface* option : list)
            delete option;
    }
    // Replaces `err` with the messages of this scan alone, so one string can serve several scans.
    bool Scan(commandLine& line, bool dashEnds, bool intermixed, std::string& err)
    {
        streamCapture capture(std::cerr);
        bool result = options::Process_Options(line.argc, line.argv, list, dashEnds, intermixed);
        err = capture.Text();
        return result;
    }
};

}  // namespace

TEST(ScannerShortOptions, ClustersValuesAndMissingValues)
{
    shortTable table;
    // "-ab" is two options, but after a letter that takes a value the rest of the cluster is that
    // value: "-w640" gives 640 and "-lhigh" gives "high". The next argument is never used, so
    // "file" remains an operand after "-n".
    commandLine line({"-ab", "-w640", "-n", "file", "-lhigh"});
    std::string err;
    EXPECT_TRUE(table.Scan(line, true, true, err));
    EXPECT_EQ(err, "");
    EXPECT_TRUE(table.a);
    EXPECT_TRUE(table.b);
    EXPECT_EQ(table.w, 640);
    // An optional value written last in its cluster is an empty text.
    ASSERT_NE(table.name, nullptr);
    EXPECT_STREQ(table.name, "");
    EXPECT_STREQ(table.level, "high");
    EXPECT_EQ(line.Remaining(), (std::vector<std::string>{"kelvo", "file"}));

    shortTable second;
    // In "-aw" nothing follows the w, which needs a value; in "-xb" the unknown x is reported and
    // b is still set.
    commandLine missing({"-aw", "-xb"});
    EXPECT_FALSE(second.Scan(missing, true, true, err));
    EXPECT_EQ(err, "kelvo: Error - option -w requires an argument\nkelvo: Error - unknown option '-x' used.\n");
    EXPECT_TRUE(second.a);
    EXPECT_TRUE(second.b);  // the scan goes on after an error
}

TEST(ScannerLongOptions, OptionalValueWithoutEqualsIsNull)
{
    shortTable table;
    // Without "=" the long form stores null, while "-n" ending a cluster stores an empty text.
    commandLine line({"--name", "--level=", "--alpha"});
    std::string err;
    EXPECT_TRUE(table.Scan(line, true, true, err));
    EXPECT_EQ(table.name, nullptr);
    ASSERT_NE(table.level, nullptr);
    EXPECT_STREQ(table.level, "");
    EXPECT_TRUE(table.a);
}

TEST(ScannerFlags, IntermixedOffStopsAtFirstOperand)
{
    shortTable table;
    // The scan ends at "file", which stays in argv with all that follows, even what looks like an
    // option.
    commandLine line({"-a", "file", "-b", "--width=3"});
    std::string err;
    EXPECT_TRUE(table.Scan(line, true, false, err));
    EXPECT_TRUE(table.a);
    EXPECT_FALSE(table.b);
    EXPECT_EQ(table.w, 0);
    EXPECT_EQ(line.Remaining(), (std::vector<std::string>{"kelvo", "file", "-b", "--width=3"}));
}

TEST(ScannerFlags, DashEndsOptionsOffDropsTheDashAndGoesOn)
{
    shortTable table;
    // Both dashes vanish without an error, and the options after each of them still apply.
    commandLine line({"-", "-a", "file", "-", "-b"});
    std::string err;
    EXPECT_TRUE(table.Scan(line, false, true, err));
    EXPECT_TRUE(table.a);
    EXPECT_TRUE(table.b);
    EXPECT_EQ(line.Remaining(), (std::vector<std::string>{"kelvo", "file"}));
}
