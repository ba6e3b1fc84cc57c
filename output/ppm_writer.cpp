#include "output/ppm_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "output/dither_dispatch.h"
#include "output/output_file.h"
#include "output/picture_rows.h"
#include "output/row_dithering.h"

namespace {

// Collects the bytes in blocks of 1000 pixels (3000 bytes) across row
// ends and hands them to the file 350 blocks at a time: a system call per
// 3000 bytes costs more than the dithering on some machines, and the
// bytes in the file are the same.
class blockWriter {
public:
    explicit blockWriter(std::ostream& file) : file(file), buffer(Run_Size) { }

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

// Dithers bands of rows, as a wavefront over the workers where there are
// several, and hands each band to the file after it.
void Write_Rows(const fullImageData& image, ditherKernel kernel, int workers, blockWriter& writer)
{
    constexpr int Band_Rows = 64;  // even: the row pairs run on across bands
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(image.width);
    std::vector<unsigned char> band(static_cast<std::size_t>(std::min(Band_Rows, image.height)) * rowBytes);
    rowDitherer dither(image.width, kernel, workers);
    for (int top = 0; top < image.height; top += Band_Rows) {
        const int rows = std::min(Band_Rows, image.height - top);
        dither.Rows(image.data + static_cast<std::size_t>(top) * rowBytes, rows, band.data());
        writer.Append(band.data(), static_cast<std::size_t>(rows) * rowBytes);
    }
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

std::string PPM_Header(int width, int height, int maxval)
{
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n" + std::to_string(maxval) + "\n";
}

void Write_PPM_Bytes(outputFile& file, int width, int height, const unsigned char* bytes, std::ostream& progress,
                     int orientation)
{
    const finishedPicture picture{width, height, 8, bytes, nullptr, orientation};
    std::ostream& out = Start_PPM(file, Turned_Width(picture), Turned_Height(picture), progress);
    // Straight from the bytes, or gathered a part at a time when turned.
    Write_Turned_Body(out, picture);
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
        Write_Rows(clipped, kernel, workers, writer);
    }
    writer.Finish();

    file.Close();
    file.Commit();
}
