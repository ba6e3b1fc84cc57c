// Eight 6-megapixel NEF files converted by the built program: in one run
// of all eight (a batch, with --jobs at 1, 2, 4, 8 and auto), as eight
// runs one after another, and as eight runs of which several go at once,
// each confined to its share of the cores. Seconds for all eight files
// (real time), and the largest peak resident set of one process.
//
// The build gives the program's path as KELVO_BINARY.

#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int fileCount = 8;

std::string Input_Name(int index) { return "in" + std::to_string(index) + ".nef"; }

// One directory with the eight inputs, removed with everything the runs
// left in it when the benchmark program ends.
struct workDir {
    std::string path = Make_Temp_Dir();
    workDir()
    {
        const std::string nef = Build_NEF(Pattern_Fixture(3008, 2000));
        for (int index = 0; index < fileCount; ++index)
            Write_File(path + "/" + Input_Name(index), nef);
    }
    ~workDir()
    {
        for (int index = 0; index < fileCount; ++index) {
            std::remove((path + "/" + Input_Name(index)).c_str());
            std::remove((path + "/in" + std::to_string(index) + ".ppm").c_str());
        }
        rmdir(path.c_str());
    }
};

const std::string& Work_Dir()
{
    static const workDir directory;
    return directory.path;
}

// Starts the program on the given inputs with both streams discarded,
// confined to `cpus` processors from `firstCpu` on when cpus > 0.
pid_t Start(const std::vector<std::string>& inputs, int firstCpu = 0, int cpus = 0, const std::string& jobs = "auto")
{
    const std::string program = KELVO_BINARY;
    std::vector<std::string> arguments = {program, "--jobs=" + jobs, "--outfile=%f.ppm"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        if (chdir(Work_Dir().c_str()) != 0)
            _exit(127);
        if (cpus > 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu = firstCpu; cpu < firstCpu + cpus; ++cpu)
                CPU_SET(cpu, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

// Waits for the run; returns its peak resident set in kilobytes (for a
// batch, the largest of the program and the processes it waited for).
long Wait(pid_t child)
{
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("a conversion run failed");
    return usage.ru_maxrss;
}

std::vector<std::string> All_Inputs()
{
    std::vector<std::string> inputs;
    for (int index = 0; index < fileCount; ++index)
        inputs.push_back(Input_Name(index));
    return inputs;
}

// Arg: the files at once, 0 for auto.
void BM_Batch_Of_Eight(benchmark::State& state)
{
    Work_Dir();
    const std::string jobs = state.range(0) == 0 ? "auto" : std::to_string(state.range(0));
    long peak = 0;
    for (auto _ : state)
        peak = std::max(peak, Wait(Start(All_Inputs(), 0, 0, jobs)));
    state.counters["peak_RSS_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_Eight_Runs_One_After_Another(benchmark::State& state)
{
    Work_Dir();
    long peak = 0;
    for (auto _ : state)
        for (int index = 0; index < fileCount; ++index)
            peak = std::max(peak, Wait(Start({Input_Name(index)})));
    state.counters["peak_RSS_MiB"] = static_cast<double>(peak) / 1024.0;
}

// Several runs at once, each on its own share of the processors, a new
// one started as soon as one ends, eight in all.
void BM_Eight_Runs_Several_At_Once(benchmark::State& state)
{
    Work_Dir();
    const int atOnce = static_cast<int>(state.range(0));
    const int processors = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    const int share = std::max(1, processors / atOnce);
    for (auto _ : state) {
        std::vector<pid_t> slots(static_cast<std::size_t>(atOnce), 0);
        int next = 0, running = 0;
        while (next < fileCount || running > 0) {
            for (int slot = 0; slot < atOnce && next < fileCount; ++slot) {
                if (slots[static_cast<std::size_t>(slot)] == 0) {
                    slots[static_cast<std::size_t>(slot)] = Start({Input_Name(next++)}, slot * share, share);
                    ++running;
                }
            }
            int status = 0;
            const pid_t ended = wait(&status);
            if (ended < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                throw std::runtime_error("a conversion run failed");
            for (pid_t& slot : slots)
                if (slot == ended)
                    slot = 0;
            --running;
        }
    }
    state.counters["cores_each"] = share;
}

}  // namespace

BENCHMARK(BM_Batch_Of_Eight)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MinTime(5.0);
BENCHMARK(BM_Eight_Runs_One_After_Another)->Unit(benchmark::kSecond)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_Eight_Runs_Several_At_Once)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kSecond)->UseRealTime()->MinTime(5.0);
