#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/fail.h"
#include "driver/batch_plan.h"
#include "driver/batch_run.h"
#include "driver/conversion.h"
#include "driver/settings.h"
#include "driver/workers.h"
#include "options/options.h"

namespace {

void Write_Usage_Hint(const char* program)
{
    std::cerr << std::endl;
    std::cerr << "See '" << program << " --help' for usage information." << std::endl;
}

// The ordinary run on one file, under the output names made for it; with
// several files the range line begins with the input's name.
void Convert_File(const plannedFile& file, bool oneOfSeveral)
{
    std::ifstream input(file.input, std::ios::in | std::ios::binary);
    // "':n" (sic) is the message's own text, kept as users see it.
    if (!input.is_open())
        Fail("Failed to open NEF input file '" + file.input + "':n" + std::strerror(errno));
    const conversionOutputs outputs{std::cout, std::cerr, file.outfile.c_str(), file.histfile.c_str(),
                                    oneOfSeveral ? file.input.c_str() : nullptr};
    Run_Conversion(input, outputs, Worker_Count());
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

    // Every name is checked before the first file is read.
    const std::vector<plannedFile> files = Plan_Files(Collect_Inputs(argc, argv), opt_outfile, opt_hist, opt_histfile);
    if (files.size() == 1) {
        Convert_File(files.front(), false);
        return 0;
    }
    return Run_Batch(
        files, [](const plannedFile& file) { Convert_File(file, true); }, std::cerr);
}
