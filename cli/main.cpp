#include <cstdlib>
#include <iostream>
#include <string>
#include <memory>
#include <vector>

#include "cli/batch_cpus.h"
#include "cli/batch_plan.h"
#include "cli/batch_run.h"
#include "cli/describe_files.h"
#include "cli/file_conversion.h"
#include "cli/settings.h"
#include "core/fail.h"
#include "options/options.h"
#include "output/file_identity.h"
#include "output/standard_output.h"
#include "output/temporary_files.h"
#include "run/preview_extraction.h"
#include "run/workers.h"

namespace {

void Write_Usage_Hint(const char* program)
{
    std::cerr << std::endl;
    std::cerr << "See '" << program << " --help' for usage information." << std::endl;
}

// The batch of several files: the run's workers shared among the files
// at once, a picture to standard output written by its own file.
batchOptions Batch_Options(const programSettings& settings, std::size_t files, int workers, const batchSummary& summary)
{
    batchOptions batch;
    batch.filesAtOnce = Files_At_Once(settings.jobs, files, workers);
    batch.workers = workers;
    batch.writesStandardOutput = [](const plannedFile& file) { return Is_Standard_Output(file.outfile); };
    batch.summary = summary;
    return batch;
}

// --preview: each file's largest embedded preview, under the name its
// output pattern gives, or its default name (empty) without --outfile.
int Extract_Previews(const programSettings& settings, const char* defaultOutfile,
                     const std::vector<std::string>& inputs)
{
    const bool named = settings.outfile != defaultOutfile;
    std::vector<plannedFile> files = Plan_Files(inputs, settings.outfile, false, nullptr);
    if (!named)
        for (plannedFile& file : files)
            file.outfile.clear();
    if (files.size() == 1) {
        Extract_Preview(files.front().input, files.front().outfile);
        return 0;
    }
    const int status = Run_Batch(
        files, [](const plannedFile& file, const batchShare&) { Extract_Preview(file.input, file.outfile); }, std::cerr,
        Batch_Options(settings, files.size(), Worker_Count(), previewSummary));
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
    // The options live as long as the run; they go with it.
    const std::vector<std::unique_ptr<options::optionInterface>> ownedOptions(optionList.begin(), optionList.end());

    // The default name as the settings hold it: the same text given on the
    // command line is a name given, another pointer.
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

    if (settings.preview && settings.info != infoForm::none)
        Fail("Cannot use --preview and --info together");

    // With the picture on standard output, or the description there, the
    // lines that would go there go to standard error.
    if (settings.show) {
        const bool elsewhere = settings.info != infoForm::none || Is_Standard_Output(settings.outfile);
        Show_Options(elsewhere ? std::cerr : std::cout, settings);
        Check_Standard_Output();
    }

    // A missing file name is not a failure: the hint says what to do.
    if (argc < 2) {
        std::cerr << "No filename given. Exiting" << std::endl;
        Write_Usage_Hint(argv[0]);
        std::exit(0);
    }

    if (settings.info != infoForm::none) {
        const int status =
            Describe_Files(Collect_Inputs(argc, argv), settings.info == infoForm::json, std::cout, std::cerr);
        Check_Standard_Output();
        return status;
    }
    if (settings.preview)
        return Extract_Previews(settings, defaultOutfile, Collect_Inputs(argc, argv));

    // Every name is checked before the first file is read.
    const std::vector<plannedFile> files =
        Plan_Files(Collect_Inputs(argc, argv), settings.outfile, settings.conversion.hist, settings.histfile);
    const int workers = Worker_Count();
    if (files.size() == 1) {
        // The guard takes the memory there is as the conversion starts.
        Convert_File(settings.conversion, files.front(), false, workers, memoryGuard::For_This_Process());
        return 0;
    }
    const int status = Run_Batch(
        files,
        [&settings](const plannedFile& file, const batchShare& share) {
            Convert_File(settings.conversion, file, true, share.workers, share.guard);
        },
        std::cerr, Batch_Options(settings, files.size(), workers, conversionSummary));
    Check_Standard_Output();
    return status;
}
