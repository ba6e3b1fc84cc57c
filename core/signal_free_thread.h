#ifndef KELVO_CORE_SIGNAL_FREE_THREAD_H
#define KELVO_CORE_SIGNAL_FREE_THREAD_H

#include <functional>
#include <thread>

// Starts a thread with every signal blocked, so that a signal sent to the
// process goes to the thread that started the work, whose handlers know
// what to clean up; a helper thread taking it instead could end the
// process, under a handler already used up, in the middle of that clean-up.
// Throws std::system_error, as std::thread does, when the system gives no
// thread.
std::thread Start_Signal_Free_Thread(std::function<void()> body);

#endif
