#ifndef KELVO_TESTS_SUPPORT_RUN_PROCESS_H
#define KELVO_TESTS_SUPPORT_RUN_PROCESS_H

#include <functional>
#include <string>
#include <vector>

// What a finished child process left behind.
struct processResult {
    int exitStatus = -1;  // exit status, or -1 when it did not exit normally
    int signal = 0;       // the signal that ended it, 0 if none
    std::string out;      // everything written to standard output
    std::string err;      // everything written to standard error
    long peakRssKb = 0;   // the child's peak resident set size in KiB
                          // (includes what it shared with the runner
                          // between fork and exec)
};

// Runs program with the given arguments (argv[0] is the program path
// itself) in workingDirectory (empty: the current one), with no input,
// and collects both output streams separately.
processResult Run_Process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workingDirectory = "");

// The same, with prepare() called in the child just before the program
// starts (its streams already in place): to limit its resources, change
// its signal dispositions or put another file on a standard stream.
processResult Run_Process_Prepared(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& workingDirectory, const std::function<void()>& prepare);

// The built kelvo program, run with the given arguments.
processResult Run_Kelvo(const std::vector<std::string>& arguments, const std::string& workingDirectory = "");

// A fresh, empty directory below the system's temporary directory, removed
// with everything in it when the test program ends.
std::string Make_Temp_Dir();

// The whole content of a file as bytes (empty when it cannot be read).
std::string Read_File(const std::string& path);

#endif
