/*
 * Runs the option parser in-process on literal texts, checking its return value, the target int
 * and the text on std::cerr together, then starts the program itself once for the exit status and
 * both output streams. Tables of worked cases follow for the two functions that plan a batch, one
 * capping the files taken at once, the other dividing the workers. The tests share only the
 * constant refusal text, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <iostream>
#include <string>

#include "cli/batch_cpus.h"
#include "cli/jobs_option.h"
#include "tests/support/capture_stream.h"
#include "tests/support/run_process.h"

// --jobs: what it accepts, what it refuses, and how many files at once
// and how many workers each a batch takes from it.

namespace {

const char* const refusal = "Invalid value for jobs: a whole number from 1 up, or auto\n";

TEST(JobsOption, AcceptsWholeNumbersFromOneAndAuto)
{
    struct acceptedCase {
        const char* text;
        int expected;
    };
    const acceptedCase cases[] = {
        {"1", 1},
        {"7", 7},
        {"007", 7},
        {"auto", Auto_Jobs},
        {"AUTO", Auto_Jobs},
        {"Auto", Auto_Jobs},
        {"2147483647", INT_MAX},
        {"99999999999999999999", INT_MAX},  // as many as there can be: capped later
    };
    for (const acceptedCase& c : cases) {
        // Differs from the numbers in the table, so a Process that returned true without storing
        // anything would fail there.
        int target = 5;
        jobsOption option("jobs", target);
        streamCapture err(std::cerr);
        EXPECT_TRUE(option.Process(c.text)) << c.text;
        EXPECT_EQ(target, c.expected) << c.text;
        EXPECT_EQ(err.Text(), "") << c.text;
    }
}

TEST(JobsOption, RefusesEverythingElseNamingTheOption)
{
    // "00" is refused although "007" passes: leading zeros are fine, a value of 0 is not.
    for (const char* text : {"0", "00", "-1", "+2", "2.5", "3x", " 3", "3 ", "", "autos", "all", "1e3"}) {
        int target = 5;
        jobsOption option("jobs", target);
        streamCapture err(std::cerr);
        EXPECT_FALSE(option.Process(text)) << '"' << text << '"';
        // A refused text must leave the earlier value in place.
        EXPECT_EQ(target, 5) << text;
        EXPECT_EQ(err.Text(), refusal) << text;
    }
}

TEST(JobsOption, TheProgramEndsWithStatusTwoOnABadValue)
{
    // The expected error text mentions neither input, so the bad option has to stop the run before
    // any file is reported on.
    const processResult result = Run_Kelvo({"--jobs=0", "a.nef", "b.nef"});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string(refusal) + "\nSee '" + KELVO_BINARY + " --help' for usage information.\n");
}

TEST(JobsOption, ShownAsGiven)
{
    std::ostringstream out;
    Show_Jobs_Option(out, Auto_Jobs);
    Show_Jobs_Option(out, 12);
    EXPECT_EQ(out.str(), "[auto][12]");
}

TEST(FilesAtOnce, CappedAtTheFilesAndTheWorkers)
{
    struct atOnceCase {
        int jobs;
        std::size_t files;
        int workers;
        int expected;
    };
    // A numeric jobs gives the smallest of the three: 40, 30 and 15 give 15. Auto leaves only
    // files and workers to compare.
    const atOnceCase cases[] = {
        {Auto_Jobs, 30, 15, 15},  // one file per worker
        {Auto_Jobs, 3, 15, 3},    // no more than the files
        {Auto_Jobs, 30, 2, 2},   {Auto_Jobs, 30, 1, 1}, {1, 30, 15, 1},
        {4, 30, 15, 4},          {40, 30, 15, 15},  // above the workers
        {7, 5, 15, 5},                              // above the files
        {INT_MAX, 2, 4096, 2},
    };
    for (const atOnceCase& c : cases)
        EXPECT_EQ(Files_At_Once(c.jobs, c.files, c.workers), c.expected)
            << c.jobs << " jobs, " << c.files << " files, " << c.workers << " workers";
}

TEST(ShareWorkers, TheBatchsWorkersCutAmongTheFiles)
{
    struct shareCase {
        int workers;
        int slots;
        // One entry per slot, adding up to workers; the rounding leaves the smaller shares in
        // front.
        std::vector<int> expected;
    };
    // Slot s: workers·(s+1)/slots − workers·s/slots.
    const shareCase cases[] = {
        {15, 15, std::vector<int>(15, 1)},
        {15, 4, {3, 4, 4, 4}},  // 15/4 = 3, 30/4 − 3 = 4, 45/4 − 7 = 4, 15 − 11 = 4
        {15, 2, {7, 8}},
        {2, 2, {1, 1}},
        {6, 1, {6}},
        {5, 3, {1, 2, 2}},  // 5/3 = 1, 10/3 − 1 = 2, 5 − 3 = 2
    };
    for (const shareCase& c : cases)
        EXPECT_EQ(Share_Workers(c.workers, c.slots), c.expected) << c.workers << " workers, " << c.slots << " slots";
}

}  // namespace
