#include "run/early_picture.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <sys/resource.h>
#include <system_error>

#include "core/signal_free_thread.h"
#include "output/picture_turn.h"
#include "output/ppm_writer.h"

namespace {

// A file size limit below the picture would stop the process with a signal
// in the middle of the conversion, before its reports: such a picture
// waits for its turn.
bool Size_Allowed(std::size_t bytes)
{
    struct rlimit limit { };
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    return limit.rlim_cur == RLIM_INFINITY || bytes <= limit.rlim_cur;
}

}  // namespace

earlyPicture::earlyPicture(const char* name, int width, int height, int orientation, bool throughSlots)
    : earlyPicture(
          name, finishedPicture{width, height, 8, nullptr, nullptr, orientation},
          PPM_Header(Turned_Size(orientation, width, height).width, Turned_Size(orientation, width, height).height),
          "PPM", throughSlots)
{
}

earlyPicture::earlyPicture(const char* name, const finishedPicture& shape, std::string header, const char* label,
                           bool throughSlots)
    : file(std::make_unique<outputFile>(name, "output file", true)), shape(shape), header(std::move(header)),
      label(label), totalBytes(Body_Total_Bytes(shape))
{
    if (this->header.empty() || !Size_Allowed(this->header.size() + totalBytes) || !file->Open_Temporary_Quietly()) {
        file.reset();
        return;
    }
    try {
        gathered.resize(shape.orientation == 1 ? 0 : std::min(Body_Part_Bytes(shape), totalBytes));
        slotted = throughSlots && shape.orientation == 1;
        writer = Start_Signal_Free_Thread([this] { Write(); });
    } catch (const std::bad_alloc&) {
        file.reset();
    } catch (const std::system_error&) {
        file.reset();
        slotted = false;
    }
}

earlyPicture::~earlyPicture() { Stop(); }

void earlyPicture::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        lastRows = true;
    }
    more.notify_one();
    slots.Close();
    if (writer.joinable())
        writer.join();
}

void earlyPicture::Rows_Ready(const unsigned char* rowData, int rows)
{
    if (file == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        bytes = rowData;
        ready = Body_Ready_Bytes(shape, rows);
    }
    more.notify_one();
}

void earlyPicture::Write()
{
    std::ostream& out = file->Stream();
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    if (slotted) {
        // After a failed write the slots are still given back, so that
        // the dithering never waits for a writer that has stopped.
        std::size_t written = 0;
        unsigned char* slot = nullptr;
        std::size_t count = 0;
        while (slots.Next(slot, count)) {
            if (out) {
                out.write(reinterpret_cast<const char*>(slot), static_cast<std::streamsize>(count));
                written += count;
            }
            slots.Give_Back(slot);
        }
        failed = !out || written < totalBytes;
        return;
    }
    const std::size_t part = Body_Part_Bytes(shape);
    std::size_t written = 0;
    std::unique_lock<std::mutex> lock(mutex);
    while (out) {
        more.wait(lock, [&] { return ready > written || lastRows; });
        if (ready == written)
            break;  // the last rows came, and all that came is written
        finishedPicture picture = shape;
        picture.bytes = bytes;
        picture.samples = reinterpret_cast<const uint16_t*>(bytes);
        const std::size_t count = std::min(part, ready - written);
        lock.unlock();
        const unsigned char* from = Body_Bytes(picture, written, count, gathered.data());
        out.write(reinterpret_cast<const char*>(from), static_cast<std::streamsize>(count));
        lock.lock();
        written += count;
    }
    failed = !out || written < totalBytes;
}

void earlyPicture::Complete()
{
    if (file == nullptr || completed)
        return;
    completed = true;
    Stop();
    if (slotted) {
        // The failure is told at the picture's turn.
        if (!file->Close_Quietly(&writeError))
            failed = true;
        return;
    }
    if (failed || !file->Close_Quietly()) {
        // The picture is written again from its bytes, with a part of its own.
        file.reset();
        std::vector<unsigned char>().swap(gathered);
    }
}

bool earlyPicture::Finish(std::ostream& progress)
{
    Complete();
    if (file == nullptr)
        return false;
    progress << "Writing " << label << " data (" << file->Name() << ")" << std::endl;
    // Fewer bytes than the picture holds, with no error of the file's
    // own, fail as an input/output error.
    if (slotted && failed)
        file->Fail_To_Write(writeError);
    return true;
}

void earlyPicture::Commit()
{
    if (file != nullptr)
        file->Commit();
}
