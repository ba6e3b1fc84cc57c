/*
 * Copies one preview out of the input unchanged. The search yields byte ranges, the largest
 * preview is chosen, the output name is settled and checked, and the ranges are then copied in
 * order behind a header that only an RGB image gets.
 */
#include "run/preview_extraction.h"

#include "core/fail.h"
#include "output/file_identity.h"
#include "output/output_file.h"
#include "output/standard_output.h"
#include "run/input_file.h"

#include <vector>

const char* Default_Preview_Name(previewKind kind) { return kind == previewKind::jpeg ? "preview.jpg" : "preview.ppm"; }

std::string Preview_Header(const preview& found)
{
    if (found.kind == previewKind::jpeg)
        return std::string();
    // A 160 by 120 image gives "P6", "160 120" and "255" on three lines; the pixel bytes must
    // follow the last newline directly.
    return "P6\n" + std::to_string(found.width) + " " + std::to_string(found.height) + "\n255\n";
}

void Extract_Preview(const std::string& inputName, const std::string& outfile)
{
    inputFile input(inputName.c_str());
    const std::vector<preview> previews = Find_Previews(input);
    const preview* largest = Largest_Preview(previews);
    if (largest == nullptr)
        Fail("No embedded preview in '" + inputName + "'");
    const std::string name = outfile.empty() ? Default_Preview_Name(largest->kind) : outfile;
    Check_Output_Names(input.Identity(), name.c_str(), nullptr);
    // A JPEG still begins as one when it is copied: the file may have
    // changed since it was searched.
    uint8_t start[2] = {0, 0};
    const byteRange& first = largest->ranges.front();
    const bool intact = largest->kind != previewKind::jpeg ||
        (input.Read_At(first.position, start, 2) == 2 && start[0] == 0xff && start[1] == 0xd8);
    outputFile picture(name.c_str(), "output file", true);
    picture.Open() << Preview_Header(*largest);
    // Once this is false the remaining copies are skipped, and the run fails before Commit, so a
    // partial preview never takes the output's name.
    bool complete = intact;
    for (const byteRange& range : largest->ranges)
        complete = complete && picture.Copy_From_File(input.Descriptor(), range.position, range.length);
    if (!complete)
        Fail("Read failed: the preview of '" + inputName + "' is no longer in the file");
    picture.Close();
    picture.Commit();
    Check_Standard_Output();
}
