#include "fuzz/fuzz_support.h"

#include "core/fail.h"
#include "nef/nefdata.h"
#include "tiff/ifd.h"
#include "tiff/tifffile.h"
#include "tiff/tifftags.h"
#include "tiff/tifftypes.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <list>
#include <vector>

namespace {

// Swallows everything written to it.
class nullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

[[noreturn]] void Throw_Instead_Of_Exit(int status) { throw fuzzExit{status}; }

struct scratchFiles {
    std::list<std::string> names;  // stable addresses for c_str()
    ~scratchFiles()
    {
        for (const std::string& name : names)
            std::remove(name.c_str());
    }
};

}  // namespace

void Install_Fuzz_Hooks()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    Set_Fail_Hook(Throw_Instead_Of_Exit);
    // Never destroyed: the standard streams are flushed after every static
    // object of this program is gone.
    static nullBuffer* const sink = new nullBuffer;
    std::cout.rdbuf(sink);
    std::cerr.rdbuf(sink);
}

uint64_t Declared_Samples(const uint8_t* data, size_t size)
{
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    tagMap map;
    uint64_t samples = 0;
    try {
        tiffFile file(input, 0);
        IFD first = file.Get_IFD();
        Process_IFD(first, map);
        std::vector<uint32_t> subIFDs = Tag_Values(map, tiffTag::SubIFDs, tiffType::LONG);
        Clear_Tag_Map(map);
        if (!subIFDs.empty() && subIFDs[0] != 0) {
            IFD raw = file.Get_IFD(subIFDs[0], 0);
            Process_IFD(raw, map);
            samples = uint64_t{Tag_Dimension(map, tiffTag::ImageWidth)} * Tag_Dimension(map, tiffTag::ImageLength);
        }
    } catch (const fuzzExit&) {
        // The loader stops at the same place; nothing big is declared.
    }
    Clear_Tag_Map(map);
    return samples;
}

const char* Scratch_File(const char* suffix)
{
    static scratchFiles files;
    const char* base = std::getenv("TMPDIR");
    files.names.push_back(std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kelvo-fuzz-" +
                          std::to_string(getpid()) + "-" + std::to_string(files.names.size()) + suffix);
    return files.names.back().c_str();
}
