// Fuzz target: the preview search and the facts --info reads, over
// arbitrary bytes.
//
// Whatever the bytes, neither ends the run nor reads outside them; every
// preview found lies inside them, a JPEG is one range of bytes that begins
// with ff d8, and an RGB image's ranges hold exactly its width x height x 3
// bytes. The search finds as many previews when run again.

#include "fuzz/fuzz_support.h"
#include "nef/file_facts.h"
#include "nef/preview_search.h"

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
        uint64_t held = 0;
        for (const byteRange& range : found.ranges) {
            if (range.position > size || range.length > size - range.position)
                __builtin_trap();
            held += range.length;
        }
        if (found.kind == previewKind::jpeg) {
            if (found.ranges.size() != 1 || held < 2 || data[found.ranges[0].position] != 0xff ||
                data[found.ranges[0].position + 1] != 0xd8)
                __builtin_trap();
        } else if (held != uint64_t{found.width} * found.height * 3) {
            __builtin_trap();
        }
    }
    std::istringstream again(bytes);
    if (Find_Previews(again).size() != facts.previews.size())
        __builtin_trap();
    return 0;
}
