/*
 * Runs a child process with its output and error streams on two pipes, drains both in the parent,
 * then collects exit status, signal and peak memory. Run_Kelvo goes through Run_Process, which
 * goes through Run_Process_Prepared, where the fork happens. The temporary folders are separate
 * from that: Make_Temp_Dir records each path in one static list, whose destructor deletes them at
 * exit.
 */
#include "tests/support/run_process.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef KELVO_BINARY
// Used when the build gives no path. execv does not search PATH, so this bare name is looked up in
// the child's working directory.
#define KELVO_BINARY "kelvo"
#endif

processResult Run_Process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workingDirectory)
{
    return Run_Process_Prepared(program, arguments, workingDirectory, {});
}

processResult Run_Process_Prepared(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& workingDirectory, const std::function<void()>& prepare)
{
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        // The directory changes before execv, so a relative program path is resolved against
        // workingDirectory. _exit skips the exit handlers and stream buffers inherited from the
        // parent, and 127 is the shell's status for a command that could not be run.
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0)
            _exit(127);
        if (prepare)
            prepare();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent has to drop its own copies of the write ends: while one is open the pipe never
    // reports end of file and the loop below would not finish.
    close(outPipe[1]);
    close(errPipe[1]);

    processResult result;
    // Both pipes are watched together because a child blocked on a full error pipe would never
    // finish its output, and reading one stream to its end first would then hang.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // poll skips negative descriptors, which is how a finished stream is retired. Testing
            // for any event, not just POLLIN, also catches a bare hang-up, where read returns 0
            // and the stream is closed.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    rusage usage{};
    // Waiting comes after draining, since a child stuck on a full pipe cannot exit. wait4 reports
    // the resource usage of this one child.
    wait4(child, &status, 0, &usage);
    result.peakRssKb = usage.ru_maxrss;
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

processResult Run_Kelvo(const std::vector<std::string>& arguments, const std::string& workingDirectory)
{
    return Run_Process(KELVO_BINARY, arguments, workingDirectory);
}

namespace {

// The folders this test program made, removed when it ends. Children
// forked by death tests or by the harness end through exit too and must
// leave them alone: only the process that made them removes them.
struct madeFolders {
    std::vector<std::string> paths;
    pid_t owner = getpid();
    ~madeFolders()
    {
        if (getpid() != owner)
            return;
        for (const std::string& path : paths) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

madeFolders& Made_Folders()
{
    // Constructed at the first call, so the owner recorded is the process that asked for the first
    // folder.
    static madeFolders folders;
    return folders;
}

}  // namespace

std::string Make_Temp_Dir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kelvo-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so from here on the pattern holds the real
    // path.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    Made_Folders().paths.push_back(pattern);
    return pattern;
}

std::string Read_File(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
