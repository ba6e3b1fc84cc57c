#include "cli/batch_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/batch_channel.h"
#include "cli/batch_cpus.h"
#include "cli/batch_memory.h"

namespace {

// The signals that interrupt a run: Ctrl-C, a polite kill, a closed terminal.
const int interruptions[] = {SIGINT, SIGTERM, SIGHUP};
const int interruptionCount = sizeof interruptions / sizeof interruptions[0];

// The children alive now (0 in a free place), at most 4096: those
// converting, at most one per worker, and those that have converted and
// wait for their turn to write, which hold no CPU.
const int mostChildren = 4096;
volatile std::sig_atomic_t runningChildren[mostChildren];
volatile std::sig_atomic_t interruption = 0;  // the first one received, 0 if none

bool Is_Interruption(int signal)
{
    for (int handled : interruptions)
        if (handled == signal)
            return true;
    return false;
}

void Pass_On(int signal)
{
    for (int slot = 0; slot < mostChildren; ++slot) {
        const pid_t child = runningChildren[slot];
        if (child > 0)
            kill(child, signal);
    }
}

// Remembers the signal and passes it on, so that every child cleans up
// and ends as a single run would.
void Note_Interruption(int signal)
{
    if (interruption == 0)
        interruption = signal;
    Pass_On(signal);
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
    // A write of the files' lines goes on where it was (the wait for the
    // children is woken all the same).
    noting.sa_flags = SA_RESTART;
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

// Writes bytes to the batch's standard output; the error number of a
// failed write, 0 when all went out.
int Write_Standard_Output(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

// With a standard stream closed, a new socket could take its number, and
// the lines meant for it would go into the socket: both ends are moved
// above the three. False (errno set, nothing left open) when they cannot be.
bool Above_Standard(int pair[2])
{
    for (int end = 0; end < 2; ++end) {
        if (pair[end] > STDERR_FILENO)
            continue;
        const int moved = fcntl(pair[end], F_DUPFD, STDERR_FILENO + 1);
        const int error = errno;
        close(pair[end]);
        pair[end] = moved;
        if (moved < 0) {
            close(pair[1 - end]);
            errno = error;
            return false;
        }
    }
    return true;
}

enum class filePhase { waiting, running, ended };

struct fileState {
    filePhase phase = filePhase::waiting;
    pid_t child = 0;
    int socket = -1;
    int exitWatch = -1;  // readable once the child has ended, where the system gives one
    recordReader reader;
    std::deque<channelRecord> lines;  // what is not written yet, in order
    std::vector<int> slots;           // of the files at once; none while it waits for its turn
    int place = -1;                   // in runningChildren
    bool converted = false;
    bool interrupted = false;  // ended by an interruption: it did not finish
    bool linesDone = false;    // it said it has written all it will
    int outputError = 0;       // of the first failed write of its standard output
    bool asked = false;        // a memory question waits for its answer
    bool answered = false;     // (a file asks once; a failed check ends it)
    bool refused = false;      // it did not fit beside the files before it
    uint64_t peakBytes = 0;
    std::optional<uint64_t> roomBytes;
};

class batchRun {
public:
    batchRun(const std::vector<plannedFile>& files, const fileWork& work, std::ostream& progress,
             const batchOptions& options, const struct sigaction* previous)
        : files(files), work(work), progress(progress), options(options), previous(previous),
          shares(Share_Workers(options.workers, std::min(options.filesAtOnce, mostChildren))),
          freeSlots(shares.size(), true), states(files.size())
    {
    }

    void Run()
    {
        for (;;) {
            while (May_Start())
                Start(started++);
            if (running == 0)
                break;
            Wait_For_Children();
            Write_In_Order();
        }
        Write_In_Order();
    }

    int Summary()
    {
        std::size_t converted = 0;
        for (const fileState& state : states)
            converted += state.converted ? 1 : 0;
        progress << options.summary.verb << " " << converted << " of " << files.size() << " " << options.summary.noun
                 << std::endl;
        for (std::size_t index = 0; index < files.size(); ++index)
            if (!states[index].converted)
                progress << files[index].input << std::endl;
        return converted == files.size() ? 0 : 2;
    }

private:
    bool May_Start() const
    {
        if (interruption != 0 || started >= files.size() || running >= mostChildren ||
            std::find(freeSlots.begin(), freeSlots.end(), true) == freeSlots.end())
            return false;
        // One that waits to be checked again must find the others gone.
        for (const fileState& state : states)
            if (state.phase == filePhase::running && state.refused)
                return false;
        const bool own = options.writesStandardOutput && options.writesStandardOutput(files[started]);
        return !own || next == started;
    }

    // As the batch drains, a file may take the slots no later file needs.
    std::vector<int> Take_Slots(std::size_t index)
    {
        std::vector<int> free;
        for (std::size_t slot = 0; slot < freeSlots.size(); ++slot)
            if (freeSlots[slot])
                free.push_back(static_cast<int>(slot));
        const std::size_t left = files.size() - index;
        const std::size_t count = left < free.size() ? free.size() / left : 1;
        free.resize(count);
        for (int slot : free)
            freeSlots[static_cast<std::size_t>(slot)] = false;
        return free;
    }

    void Start(std::size_t index)
    {
        fileState& state = states[index];
        const plannedFile& file = files[index];
        // A file whose every predecessor is written writes straight to the
        // streams; the others' lines come through the batch.
        const bool direct = index == next;
        state.lines.push_back({recordErr, "File '" + file.input + "'\n"});
        Write_In_Order();
        // Nothing buffered may be written twice, by the child and by this process.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);

        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0 || !Above_Standard(pair)) {
            Not_Started(index, errno);
            return;
        }
        state.slots = Take_Slots(index);
        int workers = 0;
        for (int slot : state.slots)
            workers += shares[static_cast<std::size_t>(slot)];

        // Interruptions wait until the child's number is known.
        const sigset_t set = Interruption_Set();
        sigset_t before;
        sigprocmask(SIG_BLOCK, &set, &before);
        const pid_t child = fork();
        if (child == 0) {
            Restore_Interruptions(previous);
            // An interruption that came after this file was chosen but
            // before the fork was passed on only to the others: this one
            // ends as they do, before it has done anything.
            if (interruption != 0)
                raise(interruption);
            sigprocmask(SIG_SETMASK, &before, nullptr);
            close(pair[0]);
            for (const fileState& other : states) {
                if (other.socket >= 0)
                    close(other.socket);
                if (other.exitWatch >= 0)
                    close(other.exitWatch);
            }
            Run_Child(file, workers, pair[1], direct);
        }
        const int error = errno;
        close(pair[1]);
        if (child < 0) {
            sigprocmask(SIG_SETMASK, &before, nullptr);
            close(pair[0]);
            Free_Slots(state);
            Not_Started(index, error);
            return;
        }
        state.place = Free_Place();
        runningChildren[state.place] = child;
        sigprocmask(SIG_SETMASK, &before, nullptr);
        state.child = child;
        state.socket = pair[0];
        state.exitWatch = Watch_Exit(child);
        state.phase = filePhase::running;
        ++running;
    }

    [[noreturn]] void Run_Child(const plannedFile& file, int workers, int socket, bool direct)
    {
        if (!direct)
            Carry_Streams_Over(socket);
        Announce_Exit(socket);
        // The room under the process's own limits, as a single run takes
        // it when it starts; what is free the batch knows.
        const std::optional<uint64_t> room = Process_Address_Room();
        const memoryGuard guard(
            memoryGuard::decision([socket, room](uint64_t peak) { return Ask_Memory(socket, peak, room); }));
        work(file, batchShare{workers, guard});
        std::exit(0);
    }

    void Not_Started(std::size_t index, int error)
    {
        fileState& state = states[index];
        state.lines.push_back(
            {recordErr, "Cannot start the conversion of '" + files[index].input + "': " + std::strerror(error) + "\n"});
        state.phase = filePhase::ended;
    }

    int Free_Place() const
    {
        int place = 0;
        while (runningChildren[place] != 0)
            ++place;
        return place;
    }

    void Free_Slots(fileState& state)
    {
        for (int slot : state.slots)
            freeSlots[static_cast<std::size_t>(slot)] = true;
        state.slots.clear();
    }

    // A descriptor that becomes readable when the child has ended, or -1.
    static int Watch_Exit(pid_t child)
    {
#if defined(SYS_pidfd_open)
        // Above the standard descriptors, as the sockets are: with one of
        // them closed, the watch would otherwise take its number.
        const int error = errno;
        const int opened = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
        const int watch = opened < 0 ? -1 : fcntl(opened, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (opened >= 0)
            close(opened);
        errno = error;
        if (watch >= 0)
            return watch;
#else
        (void)child;
#endif
        return -1;
    }

    void Wait_For_Children()
    {
        std::vector<pollfd> polled;
        std::vector<std::size_t> polledFiles;
        for (std::size_t index = 0; index < states.size(); ++index) {
            const fileState& state = states[index];
            if (state.phase == filePhase::running) {
                // Its socket, or once that is closed its end.
                polled.push_back({state.socket >= 0 ? state.socket : state.exitWatch, POLLIN, 0});
                polledFiles.push_back(index);
            }
        }
        // A signal interrupts the wait; the time limit is only a safety net.
        if (poll(polled.data(), polled.size(), 1000) <= 0)
            return;
        for (std::size_t at = 0; at < polled.size(); ++at) {
            if (polled[at].revents == 0)
                continue;
            if (states[polledFiles[at]].socket >= 0)
                Receive(polledFiles[at]);
            else
                End(polledFiles[at]);
        }
    }

    void Receive(std::size_t index)
    {
        fileState& state = states[index];
        char buffer[65536];
        const ssize_t got = recv(state.socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0) {
            close(state.socket);
            state.socket = -1;
            // A child that has said all it will may still be freeing its
            // memory; the batch goes on with the next file's lines meanwhile
            // and takes its end when the system reports it.
            if (state.exitWatch < 0 || Has_Ended(state.child))
                End(index);
            return;
        }
        state.reader.Add(buffer, static_cast<std::size_t>(got));
        channelRecord record;
        while (state.reader.Next(record)) {
            if (record.kind == recordMemory) {
                if (Decode_Memory_Question(record.data, state.peakBytes, state.roomBytes)) {
                    state.asked = true;
                    state.answered = false;
                    Answer_Questions();
                } else {
                    Answer(state, 'n');
                }
            } else {
                // One that waits for its turn to write has done its work:
                // its CPUs go to the next file (its memory stays reserved).
                if (record.kind == recordCheck && index != next)
                    Free_Slots(state);
                state.lines.push_back(record);
            }
        }
    }

    void Answer(fileState& state, char answer)
    {
        state.asked = false;
        state.answered = true;
        state.refused = false;
        Send_All(state.socket, &answer, 1);
    }

    // The memory questions are answered in the order of the command line,
    // so that a file's reservation counts only those of the files before
    // it: when none of them runs any more, its check is that of a file
    // alone. It never waits for a later one, which may itself be waiting
    // for its turn to write.
    void Answer_Questions()
    {
        bool earlierRunning = false;
        for (std::size_t index = 0; index < states.size(); ++index) {
            fileState& state = states[index];
            if (state.phase != filePhase::running)
                continue;
            if (!state.answered) {
                if (!state.asked)
                    return;
                if (Fits_Beside(state.peakBytes, options.freeMemory(), ledger.Reserved_Beside(index),
                                state.roomBytes)) {
                    ledger.Reserve(index, state.peakBytes);
                    Answer(state, 'y');
                } else if (!earlierRunning) {
                    Answer(state, 'n');
                } else {
                    // It waits for those before it to end, and is asked again then.
                    state.refused = true;
                    return;
                }
            }
            earlierRunning = true;
        }
    }

    static bool Has_Ended(pid_t child)
    {
        siginfo_t info;
        info.si_pid = 0;
        while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT | WNOHANG) != 0 && errno == EINTR) {
        }
        return info.si_pid != 0;
    }

    void End(std::size_t index)
    {
        fileState& state = states[index];
        if (state.socket >= 0)
            close(state.socket);
        state.socket = -1;
        if (state.exitWatch >= 0)
            close(state.exitWatch);
        state.exitWatch = -1;
        // The child is reaped only once the handler can no longer send it a
        // signal, so that its number is never passed to a process that
        // took it over.
        siginfo_t info;
        while (waitid(P_PID, static_cast<id_t>(state.child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        const sigset_t set = Interruption_Set();
        sigset_t before;
        sigprocmask(SIG_BLOCK, &set, &before);
        runningChildren[state.place] = 0;
        int status = 0;
        while (waitpid(state.child, &status, 0) < 0 && errno == EINTR) {
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);

        state.converted = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (WIFSIGNALED(status)) {
            const int signal = WTERMSIG(status);
            if (Is_Interruption(signal)) {
                state.interrupted = true;
                // The others clean up too, as they would had the batch got it.
                if (interruption == 0) {
                    interruption = signal;
                    Pass_On(signal);
                }
            } else {
                state.lines.push_back({recordErr,
                                       "Conversion of '" + files[index].input + "' was ended by signal " +
                                           std::to_string(signal) + " (" + strsignal(signal) + ")\n"});
                // Past its exit, with the later files' lines already going:
                // said at once rather than never.
                if (index < next)
                    Write_Lines(state);
            }
        }
        state.phase = filePhase::ended;
        state.asked = state.refused = false;
        --running;
        Free_Slots(state);
        ledger.Release(index);
        Answer_Questions();
    }

    // Writes what may be written: the lines of the files in order, up to
    // the first still running (as far as they go), or, once interrupted,
    // up to the first that did not finish.
    void Write_In_Order()
    {
        while (next < states.size()) {
            fileState& state = states[next];
            Write_Lines(state);
            const bool finished = state.linesDone || (state.phase == filePhase::ended && !state.interrupted);
            if (!finished)
                return;
            ++next;
        }
    }

    void Write_Lines(fileState& state)
    {
        while (!state.lines.empty()) {
            channelRecord record = std::move(state.lines.front());
            state.lines.pop_front();
            // The records of one stream that follow one another go out in
            // one write: a file's pieces of text come as written, a few
            // bytes each, and its turn should not wait on a write for each.
            if (record.kind == recordErr || record.kind == recordOut)
                while (!state.lines.empty() && state.lines.front().kind == record.kind) {
                    record.data += state.lines.front().data;
                    state.lines.pop_front();
                }
            if (record.kind == recordErr) {
                progress << record.data << std::flush;
            } else if (record.kind == recordOut) {
                std::cout.flush();
                const int error = Write_Standard_Output(record.data);
                if (state.outputError == 0)
                    state.outputError = error;
            } else if (record.kind == recordDone) {
                state.linesDone = true;
            } else if (record.kind == recordCheck && state.socket >= 0) {
                Send_All(state.socket, reinterpret_cast<const char*>(&state.outputError), sizeof state.outputError);
            }
        }
    }

    const std::vector<plannedFile>& files;
    const fileWork& work;
    std::ostream& progress;
    const batchOptions& options;
    const struct sigaction* previous;
    const std::vector<int> shares;  // the workers of each slot
    std::vector<bool> freeSlots;
    std::vector<fileState> states;
    memoryLedger ledger;
    std::size_t started = 0;  // files started (or that failed to start), in order
    std::size_t next = 0;     // the first file whose lines are not all written
    int running = 0;          // children not yet reaped
};

}  // namespace

int Run_Batch(const std::vector<plannedFile>& files, const fileWork& work, std::ostream& progress,
              const batchOptions& options)
{
    struct sigaction previous[interruptionCount];
    interruption = 0;
    Catch_Interruptions(previous);
    batchRun run(files, work, progress, options, previous);
    run.Run();
    if (interruption != 0)
        End_As_Signal(interruption);
    Restore_Interruptions(previous);
    return run.Summary();
}
