/*
 * Runs tables of inputs through the splitting of a path into folder and stem and through the
 * pattern class that puts those parts into an output name. A pattern is checked when it is
 * constructed, before any input is known, and Expand then applies it to one input. Refusals are
 * tested twice: with a failHook in scope they arrive as a failedRun exception, so many rows can
 * run in one process, and without it the process really exits.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/output_names.h"
#include "tests/support/capture_stream.h"
#include "tests/support/fail_hook.h"

// Output names made from an input's name with %f (its stem), %d (its
// folder) and %% (one %).

namespace {

struct nameParts {
    const char* input;
    const char* folder;
    const char* stem;
};

TEST(InputNameParts, FolderAndStemOfEachKindOfName)
{
    // The folder is never empty: a name without a slash gives ".", so "%d/%f.ppm" on a bare name
    // becomes "./DSC_0001.ppm" and not a path at the root.
    const nameParts rows[] = {
        {"shots/DSC_0001.NEF", "shots", "DSC_0001"},
        {"DSC_0001.NEF", ".", "DSC_0001"},
        {"/DSC_0001.NEF", "/", "DSC_0001"},
        {"/home/me/raw/a.nef", "/home/me/raw", "a"},
        {"./a.nef", ".", "a"},
        {"../a.nef", "..", "a"},
        {"archive.tar.nef", ".", "archive.tar"},  // only the last extension goes
        {"noext", ".", "noext"},
        {"shots/.hidden", "shots", ".hidden"},  // a leading dot is no extension
        {"shots/.hidden.nef", "shots", ".hidden"},
        {"ends.", ".", "ends"},
        {"a.dir/file", "a.dir", "file"},  // a dot in the folder is not the stem's
        {"a//b.nef", "a", "b"},
        {"shots/sub/", "shots", "sub"},  // trailing slashes are dropped first
        {"/", "/", "/"},
        {"", ".", ""},
        {"with space/DSC 1.NEF", "with space", "DSC 1"},
    };
    for (const nameParts& row : rows) {
        EXPECT_EQ(Input_Folder(row.input), row.folder) << row.input;
        EXPECT_EQ(Input_Stem(row.input), row.stem) << row.input;
    }
}

struct expansion {
    const char* pattern;
    const char* input;
    const char* name;
    // True only when a real %f is present; %d alone leaves it false, although the result still
    // depends on the input.
    bool usesStem;
};

TEST(OutputNamePattern, ExpandsEverySequence)
{
    // Sequences are read from left to right, each consuming its characters: in "%%%f" the first
    // two give "%", and the remaining %f gives "x".
    const expansion rows[] = {
        {"nef.ppm", "shots/DSC_0001.NEF", "nef.ppm", false},
        {"%f.ppm", "shots/DSC_0001.NEF", "DSC_0001.ppm", true},
        {"%d/%f.ppm", "shots/DSC_0001.NEF", "shots/DSC_0001.ppm", true},
        {"%d/%f.ppm", "DSC_0001.NEF", "./DSC_0001.ppm", true},
        {"out/%f-hist.pgm", "a/b/c.nef", "out/c-hist.pgm", true},
        {"%f%f", "x.nef", "xx", true},
        {"%d", "shots/x.nef", "shots", false},
        {"100%%.ppm", "x.nef", "100%.ppm", false},
        {"%%f.ppm", "x.nef", "%f.ppm", false},  // a literal %f, not the stem
        {"%%%f", "x.nef", "%x", true},
        {"%%%%", "x.nef", "%%", false},
        {"", "x.nef", "", false},
    };
    for (const expansion& row : rows) {
        const outputNamePattern pattern(row.pattern, "outfile");
        EXPECT_EQ(pattern.Expand(row.input), row.name) << row.pattern;
        EXPECT_EQ(pattern.Uses_Stem(), row.usesStem) << row.pattern;
    }
}

struct badPattern {
    const char* pattern;
    const char* option;
    // The whole of the error output. It quotes the % with the character after it, or the % alone
    // when the pattern ends there, as in "%%%" once the first two have paired.
    const char* line;
};

TEST(OutputNamePattern, RefusesUnknownSequencesNamingTheOption)
{
    const badPattern rows[] = {
        {"%x.ppm", "outfile", "Unknown sequence '%x' in --outfile (%f, %d and %% are known)\n"},
        {"%F.ppm", "outfile", "Unknown sequence '%F' in --outfile (%f, %d and %% are known)\n"},
        {"100%", "histfile", "Unknown sequence '%' in --histfile (%f, %d and %% are known)\n"},
        {"%f%s", "outfile", "Unknown sequence '%s' in --outfile (%f, %d and %% are known)\n"},
        {"a% b", "outfile", "Unknown sequence '% ' in --outfile (%f, %d and %% are known)\n"},
        {"%\xC3\xA9.ppm", "outfile",
         "Unknown sequence '%\xC3\xA9' in --outfile (%f, %d and %% are known)\n"},  // é shown whole
        {"%%%", "outfile", "Unknown sequence '%' in --outfile (%f, %d and %% are known)\n"},
    };
    for (const badPattern& row : rows) {
        failHook hook;
        // Made anew for each row, so that the exact comparisons below see one message only.
        capturedStreams streams;
        try {
            outputNamePattern pattern(row.pattern, row.option);
            // Reached only if the constructor returns, since a refusal jumps to the handler.
            ADD_FAILURE() << row.pattern << " was accepted";
        } catch (const failedRun& failure) {
            EXPECT_EQ(failure.status, 2) << row.pattern;
        }
        EXPECT_EQ(streams.err.str(), row.line) << row.pattern;
        EXPECT_EQ(streams.out.str(), "") << row.pattern;
    }
}

TEST(OutputNamePatternDeathTest, UnknownSequenceEndsTheRunWithStatus2)
{
    // The statement runs in a child process, so its exit doesn't end the tests. The parentheses
    // are escaped because the expected text is a regular expression, and ^ and $ rule out extra
    // output.
    EXPECT_EXIT(outputNamePattern("%q", "outfile"), ::testing::ExitedWithCode(2),
                "^Unknown sequence '%q' in --outfile \\(%f, %d and %% are known\\)\n$");
}

}  // namespace
