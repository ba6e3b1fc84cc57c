#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/batch_run.h"
#include "cli/file_conversion.h"
#include "core/fail.h"
#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"

// The loop over several files: each converted in a child of its own,
// failures counted, interruptions ending the run between files.

namespace {

std::string logPath;

// Each child notes what it did in one shared file, in the order done.
void Log(const std::string& line)
{
    std::FILE* log = std::fopen(logPath.c_str(), "a");
    if (log == nullptr)
        std::_Exit(99);
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
}

std::vector<plannedFile> Files(std::initializer_list<const char*> inputs)
{
    std::vector<plannedFile> files;
    for (const char* input : inputs)
        files.push_back({input, std::string(input) + ".ppm", ""});
    return files;
}

// One file at a time, each with one worker and the memory check of a
// single run.
int Run_Batch(const std::vector<plannedFile>& files, const std::function<void(const plannedFile&)>& convert,
              std::ostream& progress)
{
    return ::Run_Batch(
        files, [&convert](const plannedFile& file, const batchShare&) { convert(file); }, progress, batchOptions{});
}

class BatchRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        logPath = Make_Temp_Dir() + "/log";
        std::remove(logPath.c_str());
    }
};

using BatchRunDeathTest = BatchRun;

int setting = 1;  // stands for a setting a conversion changes as it runs

TEST_F(BatchRun, ConvertsEveryFileInOrderEachInAChildOfItsOwn)
{
    const pid_t parent = getpid();
    std::ostringstream progress;
    const int status = Run_Batch(
        Files({"a", "b", "c"}),
        [parent](const plannedFile& file) {
            Log(file.input + (getpid() != parent ? " child" : " parent") + " setting " + std::to_string(setting) + " " +
                file.outfile);
            setting = 7;
        },
        progress);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(progress.str(), "File 'a'\nFile 'b'\nFile 'c'\nConverted 3 of 3 files\n");
    // Every file starts from the settings as they were: a change made while
    // converting one file never reaches the next.
    EXPECT_EQ(Read_File(logPath), "a child setting 1 a.ppm\nb child setting 1 b.ppm\nc child setting 1 c.ppm\n");
    EXPECT_EQ(setting, 1);
}

TEST_F(BatchRun, FailuresStopOnlyTheirFileAndAreListedAtTheEnd)
{
    std::ostringstream progress;
    const int status = Run_Batch(
        Files({"a", "b", "c", "d", "e"}),
        [](const plannedFile& file) {
            Log(file.input);
            if (file.input == "b")
                Fail("b is damaged");
            if (file.input == "c")
                std::exit(1);
            if (file.input == "d")
                std::raise(SIGKILL);
        },
        progress);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(progress.str(),
              "File 'a'\nFile 'b'\nFile 'c'\nFile 'd'\n"
              "Conversion of 'd' was ended by signal 9 (Killed)\n"
              "File 'e'\nConverted 2 of 5 files\nb\nc\nd\n");
    EXPECT_EQ(Read_File(logPath), "a\nb\nc\nd\ne\n");
}

TEST_F(BatchRun, EveryFileFailing)
{
    std::ostringstream progress;
    EXPECT_EQ(Run_Batch(
                  Files({"x", "y"}), [](const plannedFile&) { std::exit(2); }, progress),
              2);
    EXPECT_EQ(progress.str(), "File 'x'\nFile 'y'\nConverted 0 of 2 files\nx\ny\n");
}

TEST_F(BatchRun, AnIgnoredHangupStaysIgnoredInEachChild)
{
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &previous);
    std::ostringstream progress;
    const int status = Run_Batch(
        Files({"a"}),
        [](const plannedFile&) {
            struct sigaction now { };
            sigaction(SIGHUP, nullptr, &now);
            Log(now.sa_handler == SIG_IGN ? "ignored" : "not ignored");
        },
        progress);
    struct sigaction after { };
    sigaction(SIGHUP, &previous, &after);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Read_File(logPath), "ignored\n");
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

TEST_F(BatchRun, SignalHandlingIsAsBeforeOnceTheRunEnds)
{
    std::ostringstream progress;
    Run_Batch(
        Files({"a"}), [](const plannedFile&) {}, progress);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now { };
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
    }
}

// A child ended by an interruption ends the run: no further file starts
// and the run ends as the signal would end it, without a summary.
TEST_F(BatchRunDeathTest, AChildEndedByAnInterruptionEndsTheRun)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::remove(logPath.c_str());
        EXPECT_EXIT(Run_Batch(
                        Files({"a", "b", "c"}),
                        [signal](const plannedFile& file) {
                            Log(file.input);
                            if (file.input == "b")
                                std::raise(signal);
                        },
                        std::cerr),
                    ::testing::KilledBySignal(signal), "^File 'a'\nFile 'b'\n$")
            << signal;
        EXPECT_EQ(Read_File(logPath), "a\nb\n") << signal;
    }
}

// An interruption of the run itself (a kill of this process alone) is
// passed on to the child, whose own handler cleans up before it ends.
TEST_F(BatchRunDeathTest, AnInterruptionOfTheRunReachesTheChildsHandler)
{
    EXPECT_EXIT(
        {
            struct sigaction cleanup { };
            cleanup.sa_handler = [](int signal) {
                Log("cleanup");
                std::signal(signal, SIG_DFL);
                std::raise(signal);
            };
            sigaction(SIGINT, &cleanup, nullptr);
            Run_Batch(
                Files({"a", "b", "c"}),
                [](const plannedFile& file) {
                    Log(file.input);
                    if (file.input == "b") {
                        kill(getppid(), SIGINT);
                        for (int second = 0; second < 20; ++second)
                            sleep(1);
                        Log("b was not interrupted");
                    }
                },
                std::cerr);
        },
        ::testing::KilledBySignal(SIGINT), "^File 'a'\nFile 'b'\n$");
    const std::string log = Read_File(logPath);
    EXPECT_EQ(log.substr(0, 4), "a\nb\n");
    EXPECT_NE(log.find("cleanup"), std::string::npos) << log;
    EXPECT_EQ(log.find("not interrupted"), std::string::npos) << log;
    EXPECT_EQ(log.find("\nc\n"), std::string::npos) << log;
}

// An interruption that arrives while a file finishes lets that file end
// as converted and starts no other.
TEST_F(BatchRunDeathTest, AnInterruptionBetweenFilesStartsNoOther)
{
    EXPECT_EXIT(Run_Batch(
                    Files({"a", "b"}),
                    [](const plannedFile& file) {
                        sigset_t set;
                        sigemptyset(&set);
                        sigaddset(&set, SIGTERM);
                        sigprocmask(SIG_BLOCK, &set, nullptr);  // the passed-on signal stays pending
                        Log(file.input);
                        kill(getppid(), SIGTERM);
                        sleep(1);
                        std::_Exit(0);
                    },
                    std::cerr),
                ::testing::KilledBySignal(SIGTERM), "^File 'a'\n$");
    EXPECT_EQ(Read_File(logPath), "a\n");
}

// Each file gets its share of the batch's workers, never the batch's
// count again: slot s of n gets W·(s+1)/n − W·s/n, and a file started
// when fewer files are left than free slots takes several slots.
TEST_F(BatchRun, EachFileGetsItsShareOfTheWorkers)
{
    struct shareCase {
        int workers;
        int atOnce;
        std::initializer_list<const char*> inputs;
        std::string log;  // sorted
    };
    const shareCase cases[] = {
        {5, 3, {"a", "b", "c"}, "a 1\nb 2\nc 2\n"},   // 5/3 = 1, 10/3 − 1 = 2, 5 − 3 = 2
        {8, 4, {"a", "b"}, "a 4\nb 4\n"},             // 2 slots each of 2 workers
        {15, 2, {"a", "b", "c"}, "a 7\nb 8\nc 7\n"},  // c takes the first slot freed (a's, 7; b waits for its turn)
    };
    for (const shareCase& c : cases) {
        std::remove(logPath.c_str());
        batchOptions options;
        options.workers = c.workers;
        options.filesAtOnce = c.atOnce;
        std::ostringstream progress;
        ASSERT_EQ(Run_Batch(
                      Files(c.inputs),
                      [](const plannedFile& file, const batchShare& share) {
                          Log(file.input + " " + std::to_string(share.workers));
                          // b still runs when c starts, so that c cannot take b's slot.
                          if (file.input == "b")
                              usleep(200000);
                      },
                      progress, options),
                  0);
        std::istringstream lines(Read_File(logPath));
        std::vector<std::string> sorted;
        for (std::string line; std::getline(lines, line);)
            sorted.push_back(line + "\n");
        std::sort(sorted.begin(), sorted.end());
        std::string log;
        for (const std::string& line : sorted)
            log += line;
        EXPECT_EQ(log, c.log) << c.workers << " workers, " << c.atOnce << " at once";
    }
}

// The memory rule with a fixed figure of free memory, 100 MiB. A file
// whose planned peak is 50 MiB reserves 82 MiB with the margin of 32:
// alone it fits (82 <= 100), beside another one's reservation it does not
// (18 MiB left). One of 90 MiB never fits (122 > 100).
const uint64_t MiB = uint64_t{1} << 20;

batchOptions Fixed_Memory(uint64_t freeBytes, int atOnce)
{
    batchOptions options;
    options.filesAtOnce = atOnce;
    options.workers = atOnce;
    options.freeMemory = [freeBytes] { return std::optional<uint64_t>(freeBytes); };
    return options;
}

// Each file checks its peak (90 MiB for "big", 50 for the others), and
// notes when it holds its memory; the next file's note comes only after.
void Hold_Memory(const plannedFile& file, const batchShare& share)
{
    if (!share.guard.Allows((file.input == "big" ? 90 : 50) * MiB)) {
        Log(file.input + " refused");
        Fail("Not enough memory for " + file.input);
    }
    Log(file.input + " in");
    usleep(100000);
    Log(file.input + " out");
}

TEST_F(BatchRun, FilesThatFitOneAtATimeAllConvertOneAtATime)
{
    std::ostringstream progress;
    const int status = Run_Batch(Files({"a", "b", "c", "d"}), Hold_Memory, progress, Fixed_Memory(100 * MiB, 4));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Read_File(logPath), "a in\na out\nb in\nb out\nc in\nc out\nd in\nd out\n");
    EXPECT_EQ(progress.str(), "File 'a'\nFile 'b'\nFile 'c'\nFile 'd'\nConverted 4 of 4 files\n");
}

// A file that does not fit beside the others waits for them and is
// checked again alone; one that does not fit alone either fails with the
// lines of a single attempt, and the others go on.
TEST_F(BatchRun, AFileThatFitsNowhereFailsOnceCheckedAlone)
{
    std::ostringstream progress;
    const int status = Run_Batch(Files({"a", "big", "c"}), Hold_Memory, progress, Fixed_Memory(100 * MiB, 3));
    EXPECT_EQ(status, 2);
    // big is refused and c let in at one answer: their notes come in either order.
    const std::string log = Read_File(logPath);
    EXPECT_TRUE(log == "a in\na out\nbig refused\nc in\nc out\n" || log == "a in\na out\nc in\nbig refused\nc out\n")
        << log;
    EXPECT_EQ(progress.str(),
              "File 'a'\nFile 'big'\nNot enough memory for big\nFile 'c'\nConverted 2 of 3 files\nbig\n");
}

// Files that fit beside each other go at once: with 200 MiB, two 50 MiB
// files (82 + 82 = 164) do, and the second notes its memory before the
// first lets go of its own (which of the two notes first is left to the
// system).
TEST_F(BatchRun, FilesThatFitTogetherGoAtOnce)
{
    std::ostringstream progress;
    EXPECT_EQ(Run_Batch(Files({"a", "b"}), Hold_Memory, progress, Fixed_Memory(200 * MiB, 2)), 0);
    const std::string log = Read_File(logPath);
    EXPECT_TRUE(log.substr(0, 10) == "a in\nb in\n" || log.substr(0, 10) == "b in\na in\n") << log;
}

// The program's own conversion under a fixed figure: the grey files'
// peaks are a few kilobytes, so each fits 40 MiB with the margin, but no
// two do (at least 64 MiB); below the margin alone none fits.
TEST_F(BatchRun, RealConversionsThatFitOneAtATimeAllConvert)
{
    const std::string dir = Make_Temp_Dir();
    nefFixture grey;
    grey.width = 24;
    grey.height = 20;
    grey.samples.assign(24 * 20, 2048);
    std::vector<plannedFile> files;
    for (const char* name : {"a", "b", "c"}) {
        Write_File(dir + "/" + name + ".nef", Build_NEF(grey));
        files.push_back({dir + "/" + name + ".nef", dir + "/" + name + ".ppm", ""});
    }
    conversionSettings settings;
    settings.interp = "basic";
    settings.cc = settings.gc = false;
    settings.scale = 0.4;
    const fileWork convert = [&settings](const plannedFile& file, const batchShare& share) {
        Convert_File(settings, file, true, share.workers, share.guard);
    };
    // Every pixel of the 20 x 16 window is 0.5 x 0.4 = 0.2, the byte 0x33.
    const std::string picture = "P6\n20 16\n255\n" + std::string(20 * 16 * 3, '\x33');
    std::ostringstream progress;
    EXPECT_EQ(Run_Batch(files, convert, progress, Fixed_Memory(40 * MiB, 3)), 0);
    for (const plannedFile& file : files)
        EXPECT_EQ(Read_File(file.outfile), picture) << file.outfile;

    for (const plannedFile& file : files)
        std::remove(file.outfile.c_str());
    EXPECT_EQ(Run_Batch(files, convert, progress, Fixed_Memory(30 * MiB, 3)), 2);
    for (const plannedFile& file : files)
        EXPECT_EQ(Read_File(file.outfile), "") << file.outfile;
    EXPECT_NE(progress.str().find("Not enough memory for a 24x20 image\nFile '" + files[2].input +
                                  "'\nReading NEF Data\nNot enough memory for a 24x20 image\nConverted 0 of 3 files\n"),
              std::string::npos)
        << progress.str();
}

}  // namespace
