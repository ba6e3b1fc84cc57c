/*
 * Takes one planned file from opened input to checked output: the input is opened first, since its
 * identity is what the output names are compared with, and only then does the conversion start.
 */
#include "cli/file_conversion.h"

#include <iostream>

#include "output/file_identity.h"
#include "output/standard_output.h"
#include "run/input_file.h"

void Convert_File(const conversionSettings& settings, const plannedFile& file, bool oneOfSeveral, int workers,
                  const memoryGuard& guard)
{
    inputFile input(file.input.c_str());
    Check_Output_Names(input.Identity(), file.outfile.c_str(), settings.hist ? file.histfile.c_str() : nullptr);
    std::ostream& report = Is_Standard_Output(file.outfile) ? std::cerr : std::cout;
    const conversionOutputs outputs{report, std::cerr, file.outfile.c_str(), file.histfile.c_str(),
                                    oneOfSeveral ? file.input.c_str() : nullptr};
    Run_Conversion(input, settings, outputs, workers, guard);
    // Comes last, so that whatever the run wrote there is covered.
    Check_Standard_Output();
}
