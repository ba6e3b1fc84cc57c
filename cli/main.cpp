#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/batch_plan.h"
#include "cli/batch_run.h"
#include "cli/describe_files.h"
#include "cli/settings.h"
#include "core/fail.h"
#include "options/options.h"
#include "output/file_identity.h"
#include "output/standard_output.h"
#include "output/temporary_files.h"
#include "run/conversion.h"
#include "run/input_file.h"
#include "run/preview_extraction.h"
#include "run/workers.h"

namespace {

void Write_Usage_Hint(const char* program)
{
    std::cerr << std::endl;
    std::cerr << "See '" << program << " --help' for usage information." << std::endl;
}

// The ordinary run on one file, under the output names made for it; with
// several files the range line begins with the input's name. Nothing is
// read before the outputs are known not to be the input. With the picture
// on standard output, the range goes to standard error.
void Convert_File(const conversionSettings& settings, const plannedFile& file, bool oneOfSeveral)
{
    inputFile input(file.input.c_str());
    Check_Output_Names(input.Identity(), file.outfile.c_str(), settings.hist ? file.histfile.c_str() : nullptr);
    std::ostream& report = Is_Standard_Output(file.outfile) ? std::cerr : std::cout;
    const conversionOutputs outputs{report, std::cerr, file.outfile.c_str(), file.histfile.c_str(),
                                    oneOfSeveral ? file.input.c_str() : nullptr};
    Run_Conversion(input, settings, outputs, Worker_Count());
    Check_Standard_Output();
}

// --preview: each file's largest embedded preview, under the name its
// output pattern gives, or its default name (empty) without --outfile.
int Extract_Previews(const programSettings& settings, const std::vector<std::string>& inputs)
{
    const bool named = settings.outfile != programSettings::defaultOutfile;
    std::vector<plannedFile> files = Plan_Files(inputs, settings.outfile, false, nullptr);
    if (!named)
        for (plannedFile& file : files)
            file.outfile.clear();
    auto extract = [](const plannedFile& file) { Extract_Preview(file.input, file.outfile); };
    if (files.size() == 1) {
        extract(files.front());
        return 0;
    }
    const int status = Run_Batch(files, extract, std::cerr, previewSummary);
    Check_Standard_Output();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before the first write: a closed pipe is then a failed write.
    Install_Signal_Handling();

    programSettings settings;
    std::vector<options::optionInterface*> optionList;
    Create_Options_List(optionList, settings);

    const char* const defaultOutfile = settings.outfile;
    if (!options::Process_Options(argc, argv, optionList, true, true)) {
        Write_Usage_Hint(argv[0]);
        std::exit(2);
    }
    Default_Outfile_For_Format(settings, defaultOutfile);

    if (settings.help) {
        std::cout << "Usage: " << argv[0] << " [options] filename" << std::endl;
        std::cout << std::endl;
        Show_Options(std::cout, settings);
        Check_Standard_Output();
        std::exit(0);
    }

    if (settings.preview && settings.info != nullptr)
        Fail("Cannot use --preview and --info together");

    // With the picture on standard output, or the description there, the
    // lines that would go there go to standard error.
    if (settings.show) {
        const bool elsewhere = settings.info != nullptr || Is_Standard_Output(settings.outfile);
        Show_Options(elsewhere ? std::cerr : std::cout, settings);
        Check_Standard_Output();
    }

    // A missing file name is not a failure: the hint says what to do.
    if (argc < 2) {
        std::cerr << "No filename given. Exiting" << std::endl;
        Write_Usage_Hint(argv[0]);
        std::exit(0);
    }

    if (settings.info != nullptr) {
        const int status =
            Describe_Files(Collect_Inputs(argc, argv), std::string(settings.info) == "json", std::cout, std::cerr);
        Check_Standard_Output();
        return status;
    }
    if (settings.preview)
        return Extract_Previews(settings, Collect_Inputs(argc, argv));

    // Every name is checked before the first file is read.
    const std::vector<plannedFile> files =
        Plan_Files(Collect_Inputs(argc, argv), settings.outfile, settings.conversion.hist, settings.histfile);
    if (files.size() == 1) {
        Convert_File(settings.conversion, files.front(), false);
        return 0;
    }
    const int status = Run_Batch(
        files, [&settings](const plannedFile& file) { Convert_File(settings.conversion, file, true); }, std::cerr);
    Check_Standard_Output();
    return status;
}
