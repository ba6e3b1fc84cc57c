/*
 * Passes a fixed set of equal buffers between a thread that fills them and one that empties them.
 * A slot goes from Take to Post, comes out of Next in posting order and returns through Give_Back;
 * one mutex guards both lists.
 */
#include "run/picture_slots.h"

bool pictureSlots::Allocate(std::size_t bytes)
{
    // Dividing the largest size by Count keeps the product below from wrapping.
    if (bytes == 0 || bytes > static_cast<std::size_t>(-1) / Count)
        return false;
    storage.reset(static_cast<unsigned char*>(Allocate_Large(bytes * Count)));
    if (storage == nullptr)
        return false;
    slotBytes = bytes;
    const std::lock_guard<std::mutex> lock(mutex);
    for (int slot = 0; slot < Count; ++slot)
        idle.push_back(storage.get() + static_cast<std::size_t>(slot) * bytes);
    return true;
}

unsigned char* pictureSlots::Take()
{
    std::unique_lock<std::mutex> lock(mutex);
    // Close does not end this wait, so the emptying side must keep giving slots back.
    changed.wait(lock, [&] { return !idle.empty(); });
    unsigned char* const slot = idle.back();
    idle.pop_back();
    return slot;
}

void pictureSlots::Post(unsigned char* slot, std::size_t bytes)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        posts.push_back(post{slot, bytes});
    }
    // Both kinds of waiter share one condition variable; waking a single thread might pick the
    // wrong one.
    changed.notify_all();
}

void pictureSlots::Close()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closed = true;
    }
    changed.notify_all();
}

bool pictureSlots::Next(unsigned char*& slot, std::size_t& bytes)
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return closed || !posts.empty(); });
    // Posts left at closing are still handed out; false means closed and drained.
    if (posts.empty())
        return false;
    slot = posts.front().slot;
    bytes = posts.front().bytes;
    posts.pop_front();
    return true;
}

void pictureSlots::Give_Back(unsigned char* slot)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        idle.push_back(slot);
    }
    changed.notify_all();
}
