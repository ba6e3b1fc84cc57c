#ifndef KELVO_RUN_PICTURE_SLOTS_H
#define KELVO_RUN_PICTURE_SLOTS_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "core/memory.h"

// The picture's bytes on their way from the dithering to the thread that
// writes them, a band at a time through a few slots used in turn, so that
// the picture is never held whole: its pages are neither cleared by the
// system nor read back from memory once they are written. The dithering
// takes a free slot (waiting for the writer to give one back), fills it
// and posts it; the writer takes the posts in their order, writes them and
// gives each slot back.
class pictureSlots {
public:
    // Three slots suffice for a dithering that holds at most two of them
    // unposted (one band dithered beside the making of the next).
    static constexpr int Count = 3;

    pictureSlots() = default;
    pictureSlots(const pictureSlots&) = delete;
    pictureSlots& operator=(const pictureSlots&) = delete;

    // Makes the slots, of `bytes` each; false when the memory cannot be had.
    bool Allocate(std::size_t bytes);
    std::size_t Slot_Bytes() const { return slotBytes; }

    // The dithering's side.
    unsigned char* Take();
    void Post(unsigned char* slot, std::size_t bytes);

    // No more posts come; the writer still gets those made.
    void Close();

    // The writer's side: the next post, waiting for it; false once the
    // slots are closed and every post has been taken.
    bool Next(unsigned char*& slot, std::size_t& bytes);
    void Give_Back(unsigned char* slot);

private:
    struct post {
        unsigned char* slot;
        std::size_t bytes;
    };

    std::unique_ptr<unsigned char[], largeDeleter> storage;
    std::size_t slotBytes = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<unsigned char*> idle;  // slots neither being filled nor posted
    std::deque<post> posts;
    bool closed = false;
};

#endif
