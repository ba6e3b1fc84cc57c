/*
 * Wraps the raw futex system call in its process-private form; results are ignored, so a failed
 * wait looks like a wake.
 */
#include "core/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

void Futex_Wait(std::atomic<int>& word, int expected)
{
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void Futex_Wake(std::atomic<int>& word, int count)
{
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}
