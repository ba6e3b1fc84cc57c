#include "output/temporary_files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <mutex>
#include <unistd.h>

namespace {

// A run writes two images at a time; a few more slots cost nothing.
const int slotCount = 16;

// A slot is read by the handler only while `used` is set, and its name is
// written only while it is clear, so the handler never sees half a name.
struct temporarySlot {
    std::atomic<bool> used{false};
    char path[PATH_MAX];
};

temporarySlot slots[slotCount];
std::mutex slotsMutex;  // between threads; the handler takes no lock

void Remove_All_Now()
{
    for (temporarySlot& slot : slots)
        if (slot.used.load())
            unlink(slot.path);
}

extern "C" void Remove_And_Reraise(int signalNumber)
{
    const int savedErrno = errno;
    Remove_All_Now();
    // Only now back to the default action, and raised again it ends the
    // process when the handler returns and unblocks it. Resetting it on
    // entry (SA_RESETHAND) would let a second such signal, arriving while
    // the handler is being entered and before the signal is blocked, end
    // the process before the files are removed: a batch run's child gets
    // Ctrl-C both from the terminal and from its parent.
    struct sigaction byDefault { };
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signalNumber, &byDefault, nullptr);
    raise(signalNumber);
    errno = savedErrno;
}

extern "C" void Remove_At_Exit() { Remove_Registered_Temporaries(); }

}  // namespace

bool Register_Temporary(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return false;
    std::lock_guard<std::mutex> lock(slotsMutex);
    static const bool atExit = std::atexit(Remove_At_Exit) == 0;
    (void)atExit;
    for (temporarySlot& slot : slots) {
        if (slot.used.load())
            continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.used.store(true);
        return true;
    }
    return false;
}

void Forget_Temporary(const std::string& path)
{
    std::lock_guard<std::mutex> lock(slotsMutex);
    for (temporarySlot& slot : slots)
        if (slot.used.load() && path == slot.path)
            slot.used.store(false);
}

void Remove_Registered_Temporaries()
{
    std::lock_guard<std::mutex> lock(slotsMutex);
    for (temporarySlot& slot : slots) {
        if (slot.used.load()) {
            unlink(slot.path);
            slot.used.store(false);
        }
    }
}

void Install_Signal_Handling()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction current { };
            if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
                continue;
            struct sigaction action { };
            action.sa_handler = Remove_And_Reraise;
            // The other two wait while one of them cleans up.
            sigemptyset(&action.sa_mask);
            sigaddset(&action.sa_mask, SIGINT);
            sigaddset(&action.sa_mask, SIGTERM);
            sigaddset(&action.sa_mask, SIGHUP);
            sigaction(signalNumber, &action, nullptr);
        }
        std::signal(SIGPIPE, SIG_IGN);
    });
}
