#include "cli/batch_run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The signals that interrupt a run: Ctrl-C, a polite kill, a closed terminal.
const int interruptions[] = {SIGINT, SIGTERM, SIGHUP};
const int interruptionCount = sizeof interruptions / sizeof interruptions[0];

volatile std::sig_atomic_t interruption = 0;  // the first one received, 0 if none
volatile std::sig_atomic_t runningChild = 0;  // the child converting now, 0 between files

bool Is_Interruption(int signal)
{
    for (int handled : interruptions)
        if (handled == signal)
            return true;
    return false;
}

// Remembers the signal and passes it on, so that the child cleans up and
// ends as a single run would.
void Note_Interruption(int signal)
{
    if (interruption == 0)
        interruption = signal;
    const pid_t child = runningChild;
    if (child > 0)
        kill(child, signal);
}

sigset_t Interruption_Set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : interruptions)
        sigaddset(&set, signal);
    return set;
}

// Installs Note_Interruption for every interruption the process does not
// ignore (a run under nohup keeps ignoring SIGHUP), keeping what was there.
void Catch_Interruptions(struct sigaction previous[])
{
    struct sigaction noting { };
    noting.sa_handler = Note_Interruption;
    noting.sa_mask = Interruption_Set();
    for (int index = 0; index < interruptionCount; ++index) {
        sigaction(interruptions[index], nullptr, &previous[index]);
        if (previous[index].sa_handler != SIG_IGN)
            sigaction(interruptions[index], &noting, nullptr);
    }
}

void Restore_Interruptions(const struct sigaction previous[])
{
    for (int index = 0; index < interruptionCount; ++index)
        sigaction(interruptions[index], &previous[index], nullptr);
}

[[noreturn]] void End_As_Signal(int signal)
{
    std::cout.flush();
    std::cerr.flush();
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);  // only if the signal could not end the process
}

// Waits for the child without missing an interruption: the child is
// reaped only once the handler can no longer send it a signal, so that
// its number is never passed to a process that took it over.
int Wait_For(pid_t child)
{
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    const sigset_t set = Interruption_Set();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &set, &before);
    runningChild = 0;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return status;
}

}  // namespace

int Run_Batch(const std::vector<plannedFile>& files, const std::function<void(const plannedFile&)>& convert,
              std::ostream& progress, const batchSummary& summary)
{
    struct sigaction previous[interruptionCount];
    interruption = 0;
    Catch_Interruptions(previous);
    const sigset_t set = Interruption_Set();

    std::size_t converted = 0;
    std::vector<const std::string*> failed;
    for (const plannedFile& file : files) {
        if (interruption != 0)
            break;
        progress << "File '" << file.input << "'" << std::endl;
        // Nothing buffered may be written twice, by the child and by this process.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);

        // Interruptions wait until the child's number is known.
        sigset_t before;
        sigprocmask(SIG_BLOCK, &set, &before);
        const pid_t child = fork();
        if (child == 0) {
            Restore_Interruptions(previous);
            sigprocmask(SIG_SETMASK, &before, nullptr);
            convert(file);
            std::exit(0);
        }
        if (child < 0) {
            const int error = errno;
            sigprocmask(SIG_SETMASK, &before, nullptr);
            progress << "Cannot start the conversion of '" << file.input << "': " << std::strerror(error) << std::endl;
            failed.push_back(&file.input);
            continue;
        }
        runningChild = child;
        sigprocmask(SIG_SETMASK, &before, nullptr);

        const int status = Wait_For(child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            ++converted;
            continue;
        }
        failed.push_back(&file.input);
        if (WIFSIGNALED(status)) {
            const int signal = WTERMSIG(status);
            if (Is_Interruption(signal)) {
                if (interruption == 0)
                    interruption = signal;
            } else {
                progress << "Conversion of '" << file.input << "' was ended by signal " << signal << " ("
                         << strsignal(signal) << ")" << std::endl;
            }
        }
    }

    if (interruption != 0)
        End_As_Signal(interruption);
    Restore_Interruptions(previous);

    progress << summary.verb << " " << converted << " of " << files.size() << " " << summary.noun << std::endl;
    for (const std::string* input : failed)
        progress << *input << std::endl;
    return failed.empty() ? 0 : 2;
}
