#include "run/preview_extraction.h"

#include "core/fail.h"
#include "output/file_identity.h"
#include "output/output_file.h"
#include "output/standard_output.h"
#include "run/input_file.h"

#include <algorithm>
#include <iostream>
#include <vector>

namespace {

// Bytes copied at a time.
const uint64_t blockBytes = uint64_t{1} << 20;

}  // namespace

const char* Default_Preview_Name(previewKind kind) { return kind == previewKind::jpeg ? "preview.jpg" : "preview.ppm"; }

bool Copy_Preview(std::istream& input, const preview& found, std::ostream& out)
{
    if (found.kind == previewKind::rgb)
        out << "P6\n" << found.width << " " << found.height << "\n255\n";
    std::vector<char> block;
    bool first = true;
    for (const byteRange& range : found.ranges) {
        input.clear();
        input.seekg(static_cast<std::streamoff>(range.position), std::ios::beg);
        for (uint64_t done = 0; done < range.length;) {
            const uint64_t part = std::min(blockBytes, range.length - done);
            block.resize(static_cast<size_t>(part));
            input.read(block.data(), static_cast<std::streamsize>(part));
            if (static_cast<uint64_t>(input.gcount()) != part)
                return false;
            // Checked again as copied: the file may have changed since.
            if (first && found.kind == previewKind::jpeg &&
                (part < 2 || static_cast<unsigned char>(block[0]) != 0xff ||
                 static_cast<unsigned char>(block[1]) != 0xd8))
                return false;
            first = false;
            out.write(block.data(), static_cast<std::streamsize>(part));
            done += part;
        }
    }
    input.clear();
    return true;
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
    outputFile picture(name.c_str(), "output file", true);
    std::ostream& out = picture.Open();
    if (!Copy_Preview(input, *largest, out))
        Fail("Read failed: the preview of '" + inputName + "' is no longer in the file");
    picture.Close();
    picture.Commit();
    Check_Standard_Output();
}
