#include "fuzz/fuzz_support.h"

#include "core/fail.h"
#include "nef/raw_description.h"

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
    uint64_t samples = 0;
    try {
        // The loader's own first step: it allocates nothing large.
        nefRawDescription raw;
        if (Read_NEF_Description(input, raw))
            samples = uint64_t{raw.width} * raw.height;
    } catch (const fuzzExit&) {
        // The loader stops at the same place; nothing big is declared.
    }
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
