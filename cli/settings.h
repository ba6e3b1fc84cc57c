#ifndef KELVO_CLI_SETTINGS_H
#define KELVO_CLI_SETTINGS_H

#include <ostream>
#include <vector>

#include "options/options.h"
#include "run/conversion.h"

// The form of --info's descriptions; none: convert.
enum class infoForm { none, text, json };

// The run-time configuration: what the conversion of each file is asked
// to do, and what the command line does around it. Holds the defaults
// until the command line is scanned into it.
struct programSettings {
    static constexpr const char* defaultOutfile = "nef.ppm";
    conversionSettings conversion;
    const char* histfile = "histo.pgm";
    const char* outfile = defaultOutfile;
    int jobs = 0;                    // files converted at once; 0 (Auto_Jobs): kelvo's choice
    bool preview = false;            // write the embedded preview instead of converting
    infoForm info = infoForm::none;  // describe instead of converting, in that form
    bool show = false;
    bool help = false;
};

// Appends the descriptors of the program's options, in the
// order of the settings summary, each bound to its field of settings
// (which must outlive the list).
void Create_Options_List(std::vector<options::optionInterface*>& list, programSettings& settings);

// With --format and no --outfile (outfile still the default it held before
// the scan), the default name becomes the format's (nef.tif, nef.png).
void Default_Outfile_For_Format(programSettings& settings, const char* defaultOutfile);

// The settings summary that --show and --help print.
void Show_Options(std::ostream& out, const programSettings& settings);
void Show_Int_Option(std::ostream& out, int value, const char* unsetText);
void Show_Bool_Option(std::ostream& out, bool value);

#endif
