/*
 * Checks how window settings become an output window, from two tables: settings that resolve, with
 * the window and warnings expected, and settings that cannot. Resolve_Window must print exactly
 * those warnings, or end the process with status 2 and a message. Foreseen_Window then runs over
 * the same tables and must agree on each window while printing nothing, so a row added to either
 * table tests both functions.
 */
#include <gtest/gtest.h>

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "run/window.h"
#include "tests/support/capture_stream.h"

namespace {
// Stands for a setting that was not given. The last row of the first table writes -997 out and
// expects the full width, while -5 is an error in the second.
constexpr int U = UNSET_WINDOW_VALUE;

struct caseRow {
    const char* label;
    int x, y, w, h;  // settings
    int rawW, rawH, fringe;
    outputWindow expected;
    // The exact text expected on std::cerr, empty when nothing is clipped; startx comes before
    // starty and width before height.
    std::string warnings;
};

// Raw 100 x 80, fringe 2: available 96 x 76, minimum start -4.
// Fringe 0: available 100 x 80, minimum start -6.
const std::vector<caseRow>& Resolvable_Rows()
{
    // The available size is the raw size less the fringe on both sides, 100 - 2 * 2 = 96. An unset
    // size takes what the start leaves: startx 3 is 3 - (-4) = 7 columns in, so 96 - 7 = 89
    // remain.
    static const std::vector<caseRow> rows = {
        {"all unset, fringe 2", U, U, U, U, 100, 80, 2, {-4, -4, 96, 76}, ""},
        {"all unset, fringe 0", U, U, U, U, 100, 80, 0, {-6, -6, 100, 80}, ""},
        {"start below minimum",
         -10,
         -5,
         U,
         U,
         100,
         80,
         2,
         {-4, -4, 96, 76},
         "WARNING: Clipping startx to -4\nWARNING: Clipping starty to -4\n"},
        {"given window", 10, 20, 30, 40, 100, 80, 2, {10, 20, 30, 40}, ""},
        {"odd starts kept", 3, 5, U, U, 100, 80, 2, {3, 5, 96 - 7, 76 - 9}, ""},
        // startx 90: offX = 90 - (-4) = 94 of 96 available, two remain.
        {"start leaving two columns", 90, U, U, U, 100, 80, 2, {90, -4, 2, 76}, ""},
        // offX = availW - 1 = 95 -> startx 91: exactly one column.
        {"start leaving one column", 91, 71, U, U, 100, 80, 2, {91, 71, 1, 1}, ""},
        {"sizes too large",
         U,
         U,
         500,
         77,
         100,
         80,
         2,
         {-4, -4, 96, 76},
         "WARNING: Clipping width to 96\nWARNING: Clipping height to 76\n"},
        {"size clipped after a start",
         0,
         0,
         100,
         100,
         100,
         80,
         2,
         {0, 0, 92, 72},
         "WARNING: Clipping width to 92\nWARNING: Clipping height to 72\n"},
        {"sizes of the int maximum",
         U,
         U,
         INT_MAX,
         INT_MAX,
         100,
         80,
         2,
         {-4, -4, 96, 76},
         "WARNING: Clipping width to 96\nWARNING: Clipping height to 76\n"},
        {"starts of the int minimum",
         INT_MIN,
         INT_MIN,
         U,
         U,
         100,
         80,
         0,
         {-6, -6, 100, 80},
         "WARNING: Clipping startx to -6\nWARNING: Clipping starty to -6\n"},
        {"width -997 is unset", U, U, -997, 10, 100, 80, 2, {-4, -4, 96, 10}, ""},
    };
    return rows;
}

}  // namespace

TEST(ResolveWindow, UnsetClippedAndGivenValues)
{
    for (const caseRow& row : Resolvable_Rows()) {
        // A fresh capture for each row keeps one row's warnings out of the next comparison.
        streamCapture err(std::cerr);
        outputWindow got = Resolve_Window(row.x, row.y, row.w, row.h, row.rawW, row.rawH, row.fringe);
        EXPECT_EQ(got.startX, row.expected.startX) << row.label;
        EXPECT_EQ(got.startY, row.expected.startY) << row.label;
        EXPECT_EQ(got.width, row.expected.width) << row.label;
        EXPECT_EQ(got.height, row.expected.height) << row.label;
        EXPECT_EQ(err.Text(), row.warnings) << row.label;
    }
}

namespace {

// Settings that leave no window. The message is a regular expression anchored at both ends, so a
// stray warning before it fails the test too.
struct fatalCase {
    int x, y, w, h, rawW, rawH, fringe;
    const char* message;
};

const std::vector<fatalCase>& Fatal_Rows()
{
    // A start fails once its offset reaches the available size: starty 72 is 72 - (-4) = 76 of 76
    // rows. With both starts at INT_MAX, startx is the one reported, and its offset from -4 would
    // not fit in an int.
    static const std::vector<fatalCase> cases = {
        {92, U, U, U, 100, 80, 2, "^Cannot have startx greater than available width\n$"},  // offX = availW
        {INT_MAX, INT_MAX, U, U, 100, 80, 2, "^Cannot have startx greater than available width\n$"},
        {U, 72, U, U, 100, 80, 2, "^Cannot have starty greater than available height\n$"},
        {U, U, U, U, 4, 80, 2, "^Cannot have startx greater than available width\n$"},  // no wider than 2F
        {U, U, U, U, 100, 3, 2, "^Cannot have starty greater than available height\n$"},
        {U, U, 0, U, 100, 80, 2, "^Cannot have width < 1\n$"},
        {U, U, -5, U, 100, 80, 2, "^Cannot have width < 1\n$"},
        {U, U, 10, 0, 100, 80, 2, "^Cannot have height < 1\n$"},
        {U, U, INT_MIN, U, 100, 80, 2, "^Cannot have width < 1\n$"},
    };
    return cases;
}

}  // namespace

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
// DeathTest suffix makes googletest run the suite ahead of the ordinary ones.
TEST(ResolveWindowDeathTest, ImpossibleWindowsEndTheRun)
{
    for (const fatalCase& c : Fatal_Rows())
        EXPECT_EXIT(Resolve_Window(c.x, c.y, c.w, c.h, c.rawW, c.rawH, c.fringe), ::testing::ExitedWithCode(2),
                    c.message);
}

// startx 500 is above the minimum, so it draws no warning of its own; it fails later, with offset
// 504 against 96 available.
TEST(ResolveWindowDeathTest, StartsAreJudgedAfterBothAreClipped)
{
    // starty's warning comes before startx's failure, and a bad width is
    // never reached.
    EXPECT_EXIT(Resolve_Window(500, -50, 0, U, 100, 80, 2), ::testing::ExitedWithCode(2),
                "^WARNING: Clipping starty to -4\nCannot have startx greater than available width\n$");
}

// The window foreseen for the memory check is the one the run resolves,
// found without a word; where the run would end, it is empty.
TEST(ForeseenWindow, IsTheResolvedWindowWithoutMessages)
{
    for (const caseRow& row : Resolvable_Rows()) {
        streamCapture err(std::cerr);
        outputWindow got = Foreseen_Window(row.x, row.y, row.w, row.h, row.rawW, row.rawH, row.fringe);
        EXPECT_EQ(got.startX, row.expected.startX) << row.label;
        EXPECT_EQ(got.startY, row.expected.startY) << row.label;
        EXPECT_EQ(got.width, row.expected.width) << row.label;
        EXPECT_EQ(got.height, row.expected.height) << row.label;
        // Silence is expected even for rows whose warnings field holds text.
        EXPECT_EQ(err.Text(), "") << row.label;
    }
    for (const fatalCase& c : Fatal_Rows()) {
        streamCapture err(std::cerr);
        // Called directly, without EXPECT_EXIT: it has to return here, since an exit would end the
        // whole test program.
        outputWindow got = Foreseen_Window(c.x, c.y, c.w, c.h, c.rawW, c.rawH, c.fringe);
        // Only the size marks an empty window; the start is left unchecked. The message serves as
        // the label, as these rows have no other.
        EXPECT_EQ(got.width, 0) << c.message;
        EXPECT_EQ(got.height, 0) << c.message;
        EXPECT_EQ(err.Text(), "") << c.message;
    }
}
