#ifndef KELVO_RUN_EARLY_PICTURE_H
#define KELVO_RUN_EARLY_PICTURE_H

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/output_file.h"
#include "output/picture_rows.h"
#include "run/picture_slots.h"

// The picture written to its temporary file by a thread of its own while
// the conversion still makes its rows, so that writing it takes no time of
// its own at the end. Nothing of it shows before its turn: the file has a
// hidden temporary name until the picture is committed, after the reports
// and the histogram, as always. It is tried only where the picture would
// go to a new temporary file anyway; wherever anything fails on the way
// (no temporary file, no thread, a write or the close), the file is
// removed and the caller writes the picture the usual way at its turn,
// which then meets and reports the failure, if it persists, in its place.
class earlyPicture {
public:
    // The picture is written turned to the orientation (1 to 8): rows go
    // as they come for 1 and 2, the whole picture once it is done for the
    // others. With throughSlots, a picture of orientation 1 takes its
    // bytes through Slots() instead of Rows_Ready: it is then never held
    // whole, and there is no writing it again at its turn (below).
    earlyPicture(const char* name, int width, int height, int orientation = 1, bool throughSlots = false);
    // The same for a picture of that shape (its data pointers unused: the
    // rows come with Rows_Ready, as the bytes of its values) behind a
    // header of its format, "Writing <label> data (<name>)" once written;
    // throughSlots as above, the slots carrying the body's bytes in order.
    earlyPicture(const char* name, const finishedPicture& shape, std::string header, const char* label,
                 bool throughSlots = false);
    ~earlyPicture();  // stops the thread and removes a file not committed
    earlyPicture(const earlyPicture&) = delete;
    earlyPicture& operator=(const earlyPicture&) = delete;

    // The first `rows` rows of the picture's bytes are final.
    void Rows_Ready(const unsigned char* bytes, int rows);

    // Where the bytes go when they come through slots; nullptr otherwise.
    pictureSlots* Slots() { return slotted ? &slots : nullptr; }

    // Once every row is ready: waits for the thread and closes the file,
    // saying nothing yet, so that this is done while the conversion still
    // runs rather than at its turn (in a batch, the files' turns come one
    // after another). Finish() does it where it was not done.
    void Complete();

    // True when the whole picture is in the file; then the progress line
    // of the writing is printed and Commit() puts the file in place.
    // Through slots, the bytes are gone once written: where the file
    // failed, the progress line is printed and the run ends with the
    // failure, as the writing at its turn would end it.
    bool Finish(std::ostream& progress);
    void Commit();

private:
    void Write();
    void Stop();  // lets the thread end and waits for it

    pictureSlots slots;
    std::unique_ptr<outputFile> file;  // none once the picture waits for its turn
    finishedPicture shape;
    const std::string header;
    const char* label;
    const std::size_t totalBytes;
    std::vector<unsigned char> gathered;  // a part of a turned picture
    std::thread writer;
    std::mutex mutex;
    std::condition_variable more;
    const unsigned char* bytes = nullptr;
    std::size_t ready = 0;  // bytes of the (turned) body that are final
    bool lastRows = false;  // no more rows come
    bool failed = false;    // a write failed: the file is of no use
    bool slotted = false;
    bool completed = false;
    int writeError = 0;  // of a failed close, through slots
};

#endif
