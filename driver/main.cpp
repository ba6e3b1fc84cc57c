#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "driver/conversion.h"
#include "core/fail.h"
#include "driver/settings.h"
#include "driver/workers.h"
#include "options/options.h"

namespace {

void Write_Usage_Hint(const char* program)
{
    std::cerr << std::endl;
    std::cerr << "See '" << program << " --help' for usage information." << std::endl;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<options::optionInterface*> optionList;
    Create_Options_List(optionList);

    if (!options::Process_Options(argc, argv, optionList, true, true)) {
        Write_Usage_Hint(argv[0]);
        std::exit(2);
    }

    if (opt_help) {
        std::cout << "Usage: " << argv[0] << " [options] filename" << std::endl;
        std::cout << std::endl;
        Show_Options(std::cout);
        std::exit(0);
    }

    if (opt_show)
        Show_Options(std::cout);

    // A missing file name is not a failure: the hint says what to do.
    if (argc < 2) {
        std::cerr << "No filename given. Exiting" << std::endl;
        Write_Usage_Hint(argv[0]);
        std::exit(0);
    }

    // Arguments after the first file name are ignored.
    std::ifstream input(argv[1], std::ios::in | std::ios::binary);
    // "':n" (sic) is the message's own text, kept as users see it.
    if (!input.is_open())
        Fail(std::string("Failed to open NEF input file '") + argv[1] + "':n" + std::strerror(errno));

    Run_Conversion(input, conversionOutputs{std::cout, std::cerr, opt_outfile, opt_histfile}, Worker_Count());
    return 0;
}
