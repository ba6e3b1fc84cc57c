#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"

// An interrupted run on several files: the built program is started in a
// process group of its own, as a shell starts a command, and the signal
// is sent once standard error shows that the second file is being
// converted.

namespace {

struct interruptedRun {
    int signal = 0;     // the signal that ended the program, 0 if none
    int status = -1;    // its exit status when it exited
    std::string err;    // everything on standard error
    bool sent = false;  // the trigger was seen and the signal sent
};

// Runs kelvo in `dir` and sends `signal` when standard error contains
// `trigger`: to the whole group (as Ctrl-C does) or to the program alone.
interruptedRun Run_And_Interrupt(const std::vector<std::string>& arguments, const std::string& dir,
                                 const std::string& trigger, int signal, bool wholeGroup)
{
    int errPipe[2];
    EXPECT_EQ(pipe(errPipe), 0);
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(errPipe[1], 2);
        close(errPipe[0]);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KELVO_BINARY));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(KELVO_BINARY, argv.data());
        _exit(127);
    }
    setpgid(child, child);  // also here, so that the group exists before any signal
    close(errPipe[1]);
    interruptedRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(errPipe[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        run.err.append(buffer, static_cast<std::size_t>(got));
        if (!run.sent && run.err.find(trigger) != std::string::npos) {
            if (wholeGroup)
                killpg(child, signal);
            else
                kill(child, signal);
            run.sent = true;
        }
    }
    close(errPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

std::set<std::string> Names_In(const std::string& dir)
{
    std::set<std::string> names;
    DIR* directory = opendir(dir.c_str());
    while (dirent* entry = directory != nullptr ? readdir(directory) : nullptr)
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.insert(entry->d_name);
    if (directory != nullptr)
        closedir(directory);
    return names;
}

void Remove_Dir(const std::string& dir)
{
    for (const std::string& name : Names_In(dir))
        std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
}

struct interruption {
    const char* label;
    int signal;
    bool wholeGroup;
};

TEST(BatchInterrupt, EndsTheRunAfterTheCurrentFile)
{
    // 24 megapixels: the conversion of the second file goes on for a good
    // part of a second after its interpolation line, so the signal comes
    // while it runs, and it must never be finished after the signal.
    const std::string small = Build_NEF(Pattern_Fixture(64, 48));
    const std::string large = Build_NEF(Pattern_Fixture(6032, 4032));
    const interruption rows[] = {
        {"Ctrl-C", SIGINT, true},
        {"SIGTERM to the whole group", SIGTERM, true},
        {"SIGHUP to the whole group", SIGHUP, true},
        {"SIGINT to the program alone", SIGINT, false},
        {"SIGTERM to the program alone", SIGTERM, false},
    };
    for (const interruption& row : rows) {
        const std::string dir = Make_Temp_Dir();
        Write_File(dir + "/a.nef", small);
        Write_File(dir + "/big.nef", large);
        Write_File(dir + "/c.nef", small);
        const interruptedRun run =
            Run_And_Interrupt({"--outfile=%f.ppm", "a.nef", "big.nef", "c.nef"}, dir,
                              "File 'big.nef'\nReading NEF Data\nInterpolating", row.signal, row.wholeGroup);
        ASSERT_TRUE(run.sent) << row.label << "\n" << run.err;
        EXPECT_EQ(run.signal, row.signal) << row.label << "\n" << run.err;
        EXPECT_EQ(run.status, -1) << row.label;
        EXPECT_EQ(run.err.find("File 'c.nef'"), std::string::npos) << row.label;
        EXPECT_EQ(run.err.find("Converted"), std::string::npos) << row.label;
        EXPECT_NE(Read_File(dir + "/a.ppm").size(), 0u) << row.label;
        // The interrupted file leaves nothing, the one before it its picture.
        EXPECT_EQ(Names_In(dir), (std::set<std::string>{"a.nef", "big.nef", "c.nef", "a.ppm"})) << row.label;
        Remove_Dir(dir);
    }
}

// Two large files at once, the signal coming while the first is being
// converted and the second beside it: both clean up, no further file
// starts, the lines stop within the first, and the file before keeps its
// picture.
TEST(BatchInterrupt, EveryRunningFileCleansUp)
{
    const std::string small = Build_NEF(Pattern_Fixture(64, 48));
    const std::string large = Build_NEF(Pattern_Fixture(6032, 4032));
    const interruption rows[] = {
        {"Ctrl-C", SIGINT, true},
        {"SIGTERM to the program alone", SIGTERM, false},
        {"SIGHUP to the program alone", SIGHUP, false},
    };
    for (const interruption& row : rows) {
        const std::string dir = Make_Temp_Dir();
        Write_File(dir + "/a.nef", small);
        Write_File(dir + "/big.nef", large);
        Write_File(dir + "/big2.nef", large);
        Write_File(dir + "/c.nef", small);
        Write_File(dir + "/d.nef", small);
        const interruptedRun run =
            Run_And_Interrupt({"--jobs=3", "--outfile=%f.ppm", "a.nef", "big.nef", "big2.nef", "c.nef", "d.nef"}, dir,
                              "File 'big.nef'\nReading NEF Data\nInterpolating", row.signal, row.wholeGroup);
        ASSERT_TRUE(run.sent) << row.label << "\n" << run.err;
        EXPECT_EQ(run.signal, row.signal) << row.label << "\n" << run.err;
        EXPECT_EQ(run.status, -1) << row.label;
        EXPECT_EQ(run.err.substr(0, 13), "File 'a.nef'\n") << row.label;
        EXPECT_EQ(run.err.find("File 'big2.nef'"), std::string::npos) << row.label << "\n" << run.err;
        EXPECT_EQ(run.err.find("Converted"), std::string::npos) << row.label;
        // Neither large file leaves a picture or a temporary file.
        EXPECT_EQ(Names_In(dir), (std::set<std::string>{"a.nef", "big.nef", "big2.nef", "c.nef", "d.nef", "a.ppm"}))
            << row.label;
        Remove_Dir(dir);
    }
}

}  // namespace
