/*
 * Dithers an image of doubles down to bytes, or takes bytes that are ready, and writes them as a
 * binary PPM file. Rows are dithered in pairs from the top through one carried state, because each
 * pair needs the error left by the pair above. With several workers and more than two rows, a
 * second thread fills a ring of bands while the caller writes; otherwise, or when no thread
 * starts, the caller does both in turn. Dithered bytes pass through a collecting buffer, which
 * must be flushed before the file is closed, and closing comes before the commit.
 */
#include "driver/ppm_writer.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/dither_dispatch.h"
#include "driver/output_file.h"

namespace {

// The carried shares and byte rows of a run of rows, dithered two at a
// time from the top.
class rowDither {
public:
    rowDither(const fullImageData& image, ditherKernel kernel)
        : image(image), kernel(kernel), errorLength(Dither_Error_Row_Length(image.width)), errors(2 * errorLength, 0)
    {
    }

    // Dithers rows y and y + 1 (only y when it is the last row) into
    // upperBytes and lowerBytes.
    void Rows(int y, unsigned char* upperBytes, unsigned char* lowerBytes)
    {
        const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(image.width) * 3;
        const double* upper = image.data + y * stride;
        const double* lower = y + 1 < image.height ? upper + stride : nullptr;
        // The halves of errors swap roles with flip: what one pair leaves in outgoing is the next
        // pair's incoming, and the first pair reads the initial zeros. Calls must therefore run
        // from the top without skipping or repeating a pair. The offset keeps four entries ahead
        // of column 0 inside the vector.
        int16_t* incoming = errors.data() + (flip ? errorLength : 0) + 4;
        int16_t* outgoing = errors.data() + (flip ? 0 : errorLength) + 4;
        Dither_Whole_Rows(kernel, ditherRows{upper, lower, image.width, incoming, outgoing, upperBytes, lowerBytes});
        flip = !flip;
    }

private:
    const fullImageData image;
    const ditherKernel kernel;
    // Has to stay declared before errors, whose initialiser reads it: members are initialised in
    // the order of declaration.
    const std::size_t errorLength;
    std::vector<int16_t> errors;
    bool flip = false;
};

// Collects the bytes in blocks of 1000 pixels (3000 bytes) across row
// ends and hands them to the file 350 blocks at a time: a system call per
// 3000 bytes costs more than the dithering on some machines, and the
// bytes in the file are the same.
class blockWriter {
public:
    explicit blockWriter(std::ostream& file) : file(file), buffer(Run_Size) { }

    // Splits the input where the buffer fills: with 1,049,000 bytes held and 3,000 arriving, 1,000
    // complete the run and go out, and 2,000 start the next.
    void Append(const unsigned char* bytes, std::size_t count)
    {
        while (count > 0) {
            const std::size_t part = std::min(count, Run_Size - filled);
            std::memcpy(buffer.data() + filled, bytes, part);
            filled += part;
            bytes += part;
            count -= part;
            if (filled == Run_Size) {
                file.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(Run_Size));
                filled = 0;
            }
        }
    }

    // Must follow the last Append, since no destructor writes the remainder. A failed write is not
    // reported here; it stays in the stream's state.
    void Finish()
    {
        if (filled > 0)
            file.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(filled));
        filled = 0;
    }

private:
    static constexpr std::size_t Block_Size = 3000;
    static constexpr std::size_t Run_Size = 350 * Block_Size;
    std::ostream& file;
    std::vector<unsigned char> buffer;
    std::size_t filled = 0;
};

void Write_Rows_Here(const fullImageData& image, ditherKernel kernel, blockWriter& writer)
{
    // Only these bytes of a row are appended, so any padding in the kernel's row length stays out
    // of the file.
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(image.width);
    std::vector<unsigned char> bytes(2 * Dither_Byte_Row_Length(image.width));
    unsigned char* upper = bytes.data();
    unsigned char* lower = upper + Dither_Byte_Row_Length(image.width);
    rowDither dither(image, kernel);
    for (int y = 0; y < image.height; y += 2) {
        dither.Rows(y, upper, lower);
        writer.Append(upper, rowBytes);
        if (y + 1 < image.height)
            writer.Append(lower, rowBytes);
    }
}

// One thread dithers bands of rows into a ring of band buffers while the
// calling thread writes the finished ones. False, with nothing written,
// when the system gives no thread.
bool Write_Rows_Banded(const fullImageData& image, ditherKernel kernel, blockWriter& writer)
{
    constexpr int Band_Rows = 32;  // even: row pairs never straddle bands
    constexpr int Ring = 4;
    // Rounded up: 100 rows make 4 bands, the last with 4 rows.
    const int bands = (image.height + Band_Rows - 1) / Band_Rows;
    const std::size_t rowLength = Dither_Byte_Row_Length(image.width);
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(image.width);
    std::vector<unsigned char> ring(Ring * Band_Rows * rowLength);
    std::mutex mutex;
    std::condition_variable changed;
    // Both counters are guarded by the mutex; the worker alone advances produced, the caller alone
    // consumed. Produced never runs more than Ring bands ahead.
    int produced = 0;
    int consumed = 0;
    const auto bandRows = [&](int b) { return std::min(Band_Rows, image.height - b * Band_Rows); };
    // Band 5 uses slot 1, so its row 2 starts 34 row lengths into the ring.
    const auto row = [&](int b, int r) { return ring.data() + ((b % Ring) * Band_Rows + r) * rowLength; };

    std::thread worker;
    try {
        worker = std::thread([&] {
            rowDither dither(image, kernel);
            for (int b = 0; b < bands; ++b) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    // Band 4 reuses the slot of band 0, so it waits until consumed is at least 1.
                    changed.wait(lock, [&] { return b - consumed < Ring; });
                }
                // Runs without the lock, so that dithering and writing overlap; the counters keep
                // the two threads off the same slot.
                for (int r = 0; r < bandRows(b); r += 2)
                    dither.Rows(b * Band_Rows + r, row(b, r), row(b, r + 1));
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    produced = b + 1;
                }
                changed.notify_all();
            }
        });
    } catch (const std::system_error&) {
        // Only starting the thread can lead here, before any Append, so the caller can still write
        // every row itself.
        return false;
    }
    for (int b = 0; b < bands; ++b) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return produced > b; });
        }
        for (int r = 0; r < bandRows(b); ++r)
            writer.Append(row(b, r), rowBytes);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The slot may be refilled from here on, because Append has already copied its rows.
            consumed = b + 1;
        }
        changed.notify_all();
    }
    // The worker uses this function's locals by reference, so it has to end before they do.
    worker.join();
    return true;
}

}  // namespace

void Write_PPM(const char* fileName, const fullImageData& image, int workers, std::ostream& progress)
{
    Write_PPM(fileName, image, workers, progress, Fastest_Dither_Kernel());
}

namespace {

// The progress line, the opened file and its header.
std::ostream& Start_PPM(outputFile& file, int width, int height, std::ostream& progress)
{
    progress << "Writing PPM data (" << file.Name() << ")" << std::endl;
    std::ostream& out = file.Open();
    const std::string header = PPM_Header(width, height);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    return out;
}

}  // namespace

std::string PPM_Header(int width, int height)
{
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
}

void Write_PPM_Bytes(const char* fileName, int width, int height, const unsigned char* bytes, std::ostream& progress)
{
    outputFile file(fileName, "output file", true);
    Write_PPM_Bytes(file, width, height, bytes, progress);
    file.Commit();
}

// Closes the file but leaves Commit() to the caller, unlike the overload that takes a name.
void Write_PPM_Bytes(outputFile& file, int width, int height, const unsigned char* bytes, std::ostream& progress)
{
    std::ostream& out = Start_PPM(file, width, height, progress);
    // Keeps negative sizes from turning into huge unsigned ones in the product below.
    if (width > 0 && height > 0) {
        // Straight from the bytes, a megabyte per write.
        const std::size_t total = 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        constexpr std::size_t part = std::size_t{1} << 20;
        for (std::size_t done = 0; done < total && out; done += part)
            out.write(reinterpret_cast<const char*>(bytes + done),
                      static_cast<std::streamsize>(std::min(part, total - done)));
    }
    file.Close();
}

void Write_PPM(const char* fileName, const fullImageData& image, int workers, std::ostream& progress,
               ditherKernel kernel)
{
    outputFile file(fileName, "output file", true);
    std::ostream& out = Start_PPM(file, image.width, image.height, progress);

    const fullImageData clipped{std::max(image.width, 0), std::max(image.height, 0), image.data};
    blockWriter writer(out);
    if (clipped.width > 0 && clipped.height > 0) {
        // Two rows are a single pair, which leaves nothing to overlap. Both ways dither the same
        // pairs in the same order, so the bytes agree.
        if (workers <= 1 || clipped.height <= 2 || !Write_Rows_Banded(clipped, kernel, writer))
            Write_Rows_Here(clipped, kernel, writer);
    }
    writer.Finish();

    file.Close();
    file.Commit();
}
