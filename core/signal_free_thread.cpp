#include "core/signal_free_thread.h"

#include <csignal>
#include <pthread.h>

std::thread Start_Signal_Free_Thread(std::function<void()> body)
{
    // A new thread starts with the mask of the one that makes it.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        std::thread started(std::move(body));
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return started;
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
}
