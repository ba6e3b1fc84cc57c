/*
 * Sends a finished picture to the writer for its format; a 16-bit PPM is put out here directly,
 * header first and then the turned rows.
 */
#include "output/picture_writer.h"

#include "output/png_writer.h"
#include "output/ppm_writer.h"

void Write_Picture(outputFile& file, pictureFormat format, const finishedPicture& picture, const pictureTags& tags,
                   int workers, std::ostream& progress)
{
    if (format == pictureFormat::tiff) {
        Write_TIFF(file, picture, tags, progress);
    } else if (format == pictureFormat::png) {
        Write_PNG(file, picture, tags.profile, workers, progress);
    } else if (picture.bits != 16) {
        // Width and height go in as stored: Write_PPM_Bytes turns them by the orientation itself,
        // whereas the 16-bit branch has to turn them for its header.
        Write_PPM_Bytes(file, picture.width, picture.height, picture.bytes, progress, picture.orientation);
    } else {
        progress << "Writing PPM data (" << file.Name() << ")" << std::endl;
        std::ostream& out = file.Open();
        const std::string header = PPM_Header(Turned_Width(picture), Turned_Height(picture), 65535);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        Write_Turned_Body(out, picture);
        file.Close();
    }
}
