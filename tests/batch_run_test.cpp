#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/batch_run.h"
#include "core/fail.h"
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

}  // namespace
