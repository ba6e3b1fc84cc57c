#ifndef KELVO_CORE_FUTEX_H
#define KELVO_CORE_FUTEX_H

#include <atomic>

// Sleeping on an atomic int until another thread changes it and wakes the
// sleepers, without a mutex: the waits of the threads that hand work to
// one another are short, and a mutex held by a thread that was descheduled
// would hold up all the others.

static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
              "an atomic int is a plain int");

// Sleeps while `word` holds `expected` (or not at all when it no longer
// does); may return early, so callers look again.
void Futex_Wait(std::atomic<int>& word, int expected);

// Wakes up to `count` threads asleep on `word`.
void Futex_Wake(std::atomic<int>& word, int count);

// Sleeps until holds(value of `word`) is true, counted in `sleepers`
// meanwhile. A thread that changes the word and then finds sleepers
// counted wakes them (Futex_Wake): the count is raised before the first
// look, and each sleep is on the value that look read, so that a change
// after it ends the sleep at once and no wake is lost.
template <class Holds>
void Futex_Sleep_Until(Holds holds, std::atomic<int>& word, std::atomic<int>& sleepers)
{
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    for (int seen = word.load(std::memory_order_seq_cst); !holds(seen); seen = word.load(std::memory_order_seq_cst))
        Futex_Wait(word, seen);
    sleepers.fetch_sub(1, std::memory_order_relaxed);
}

#endif
