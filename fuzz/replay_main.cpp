// Runs a fuzz target as an ordinary program: every file named on the
// command line, and every file but hidden ones below every directory
// named there, goes through LLVMFuzzerTestOneInput once, in sorted order.
// Ends with status 1 when a path cannot be read; a fault in the target
// ends it the way the fault does (signal or sanitizer report).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool Collect(const std::filesystem::path& path, std::vector<std::filesystem::path>& files)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        for (const auto& item : std::filesystem::recursive_directory_iterator(path, error))
            // Hidden files (a folder's .gitkeep) are not inputs.
            if (item.is_regular_file() && item.path().filename().string().rfind('.', 0) != 0)
                files.push_back(item.path());
        return !error;
    }
    if (std::filesystem::is_regular_file(path, error)) {
        files.push_back(path);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        if (!Collect(argv[i], files)) {
            std::fprintf(stderr, "Cannot read '%s'\n", argv[i]);
            return 1;
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "Cannot read '%s'\n", file.c_str());
            return 1;
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}
