#include "output/picture_writer.h"

#include "output/png_writer.h"
#include "output/ppm_writer.h"

std::string PPM16_Header(int width, int height)
{
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
}

void Write_Picture(outputFile& file, pictureFormat format, const finishedPicture& picture, const pictureTags& tags,
                   int workers, std::ostream& progress)
{
    if (format == pictureFormat::tiff) {
        Write_TIFF(file, picture, tags, progress);
    } else if (format == pictureFormat::png) {
        Write_PNG(file, picture, tags.profile, workers, progress);
    } else if (picture.bits != 16) {
        Write_PPM_Bytes(file, picture.width, picture.height, picture.bytes, progress, picture.orientation);
    } else {
        progress << "Writing PPM data (" << file.Name() << ")" << std::endl;
        std::ostream& out = file.Open();
        const std::string header = PPM16_Header(Turned_Width(picture), Turned_Height(picture));
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        Write_Turned_Body(out, picture);
        file.Close();
    }
}
