// Fuzz target: the preview search and the facts --info reads, over
// arbitrary bytes.
//
// Whatever the bytes, neither ends the run nor reads outside them; every
// preview found lies inside them, a JPEG's bytes begin with ff d8, an RGB
// image's ranges hold exactly its width x height x 3 bytes, and copying a
// preview writes exactly those bytes (after a PPM header for an RGB one).

#include "fuzz/fuzz_support.h"
#include "nef/file_facts.h"
#include "nef/preview_search.h"
#include "run/preview_extraction.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Install_Fuzz_Hooks();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream input(bytes);
    const fileFacts facts = Read_File_Facts(input);
    if (!facts.readable && !facts.previews.empty())
        __builtin_trap();
    for (const preview& found : facts.previews) {
        std::string expected;
        for (const byteRange& range : found.ranges) {
            if (range.position > size || range.length > size - range.position)
                __builtin_trap();
            expected.append(bytes, range.position, range.length);
        }
        if (found.kind == previewKind::jpeg) {
            if (found.ranges.size() != 1 || expected.size() < 2 || expected[0] != '\xff' || expected[1] != '\xd8')
                __builtin_trap();
        } else {
            if (expected.size() != uint64_t{found.width} * found.height * 3)
                __builtin_trap();
            expected = "P6\n" + std::to_string(found.width) + " " + std::to_string(found.height) + "\n255\n" + expected;
        }
        // Large previews are only checked for where they lie.
        if (expected.size() > (1u << 20))
            continue;
        std::ostringstream out;
        if (!Copy_Preview(input, found, out) || out.str() != expected)
            __builtin_trap();
    }
    std::istringstream again(bytes);
    if (Find_Previews(again).size() != facts.previews.size())
        __builtin_trap();
    return 0;
}
