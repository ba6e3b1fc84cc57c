// Fuzz target: the option scanner with the program's own option table.
//
// The bytes, split at NUL, are the arguments after the program name.
// The scanner applies them to the settings and the summary is printed;
// then every setting goes back to its initial value, since the text
// settings point into arguments that are freed here.

#include "cli/settings.h"
#include "fuzz/fuzz_support.h"
#include "options/options.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The table is built once, as main builds it, bound to settings of its
// own, and released at the end.
struct optionTable {
    programSettings settings;
    std::vector<options::optionInterface*> list;
    optionTable() { Create_Options_List(list, settings); }
    ~optionTable()
    {
        for (options::optionInterface* option : list)
            delete option;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Install_Fuzz_Hooks();
    static optionTable table;

    // Every argument in an allocation of its own, so that a read past
    // its terminator is caught.
    std::vector<std::unique_ptr<char[]>> storage;
    auto add = [&storage](const char* text, size_t length) {
        storage.emplace_back(new char[length + 1]);
        std::memcpy(storage.back().get(), text, length);
        storage.back()[length] = '\0';
    };
    add("kelvo", 5);
    const char* text = reinterpret_cast<const char*>(data);
    for (size_t start = 0, end = 0; end <= size; ++end) {
        if (end == size || text[end] == '\0') {
            if (end < size || end > start)
                add(text + start, end - start);
            start = end + 1;
        }
    }
    std::vector<char*> arguments;
    for (auto& argument : storage)
        arguments.push_back(argument.get());
    arguments.push_back(nullptr);

    int argc = static_cast<int>(arguments.size()) - 1;
    char** argv = arguments.data();
    try {
        options::Process_Options(argc, argv, table.list, true, true);
        // What is left is the program name and the other arguments, still
        // terminated by a null pointer.
        if (argc < 1 || argv[argc] != nullptr || std::strcmp(argv[0], "kelvo") != 0)
            __builtin_trap();
        std::ostringstream summary;
        Show_Options(summary, table.settings);
    } catch (const fuzzExit&) {
    }
    table.settings = programSettings{};
    return 0;
}
