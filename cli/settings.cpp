/*
 * Ties the command line's option names to the fields of programSettings and prints those fields as
 * the settings summary. The expected order is to create the list, scan the command line through
 * it, and then let Default_Outfile_For_Format adjust the output name. Show_Options reads the
 * fields as they are when called, so its outfile line is right for --format only after that
 * adjustment.
 */
#include "cli/settings.h"

#include "cli/jobs_option.h"

// The descriptors are made with new and nothing here deletes them: they belong to whoever holds
// the list.
void Create_Options_List(std::vector<options::optionInterface*>& list, programSettings& settings)
{
    using namespace options;
    // A reference, not a copy, so that the options below are bound to the caller's own settings.
    conversionSettings& conversion = settings.conversion;
    list.push_back(new intOption("startx", '\0', conversion.x, true));
    list.push_back(new intOption("starty", '\0', conversion.y, true));
    list.push_back(new intOption("width", '\0', conversion.width, true));
    list.push_back(new intOption("height", '\0', conversion.height, true));
    list.push_back(new stringOption("interp", '\0', conversion.interp, true));
    list.push_back(new boolOption("cc", '\0', conversion.cc));
    // These words repeat the optionName of each spaceDefinition, which the summary prints; a new
    // space needs the same word in both places.
    list.push_back(new choiceOption<colourSpace>(
        "space", '\0', conversion.space,
        {{"srgb", colourSpace::sRGB}, {"adobe", colourSpace::adobe}, {"prophoto", colourSpace::proPhoto}}));
    list.push_back(new doubleOption("scale", '\0', conversion.scale, true));
    list.push_back(new boolOption("gc", '\0', conversion.gc));
    list.push_back(new boolOption("orient", '\0', conversion.orient));
    list.push_back(new boolOption("hist", '\0', conversion.hist));
    list.push_back(new stringOption("histfile", '\0', settings.histfile, true));
    list.push_back(new stringOption("outfile", '\0', settings.outfile, true));
    list.push_back(new choiceOption<int>("bits", '\0', conversion.bits, {{"8", 8}, {"16", 16}}));
    // pictureFormat::byName has no word here, so --format cannot choose it, and
    // Default_Outfile_For_Format can take it to mean that no format was asked for.
    list.push_back(new choiceOption<pictureFormat>(
        "format", '\0', conversion.format,
        {{"ppm", pictureFormat::ppm}, {"tiff", pictureFormat::tiff}, {"png", pictureFormat::png}}));
    list.push_back(new jobsOption("jobs", settings.jobs));
    list.push_back(new boolSetOption("preview", '\0', settings.preview));
    // infoForm::none has no word either: it is the default and stays only while --info is not
    // given.
    list.push_back(
        new choiceOption<infoForm>("info", '\0', settings.info, {{"text", infoForm::text}, {"json", infoForm::json}}));
    list.push_back(new boolSetOption("show", '\0', settings.show));
    list.push_back(new boolSetOption("help", '\0', settings.help));
}

void Default_Outfile_For_Format(programSettings& settings, const char* defaultOutfile)
{
    // Compares addresses, not text: the caller must pass the very pointer that outfile held before
    // the scan. Equal text at another address counts as a name that was given, and is kept.
    if (settings.outfile == defaultOutfile && settings.conversion.format != pictureFormat::byName)
        settings.outfile = Default_Picture_Name(settings.conversion.format);
}

// Shows a window field as a number, or as a word while it still holds UNSET_WINDOW_VALUE: a startx
// of 100 prints [100], an unset one [minimum].
void Show_Int_Option(std::ostream& out, int value, const char* unsetText)
{
    out << "[";
    if (value == UNSET_WINDOW_VALUE)
        out << unsetText;
    else
        out << value;
    out << "]";
}

void Show_Bool_Option(std::ostream& out, bool value) { out << (value ? "[Yes]" : "[No]"); }

void Show_Options(std::ostream& out, const programSettings& settings)
{
    const conversionSettings& conversion = settings.conversion;
    out << "Summary of options (Current settings in []'s)" << std::endl;
    out << std::endl;
    out << "Data source options:" << std::endl;
    // Descriptions start after 25 characters throughout; the longest option,
    // --histfile=<filename>, leaves two spaces before its own. A longer one would mean moving them
    // all.
    out << "  --startx=<pixels>      Start X position of processed output ";
    Show_Int_Option(out, conversion.x, "minimum");
    out << std::endl;
    out << "  --starty=<pixels>      Start Y position of processed output ";
    Show_Int_Option(out, conversion.y, "minimum");
    out << std::endl;
    out << "  --width=<pixels>       Width of processed output ";
    // "maxmimum" (sic): the summary's own text, which users and scripts see.
    Show_Int_Option(out, conversion.width, "maxmimum");
    out << std::endl;
    out << "  --height=<pixels>      Height of processed output ";
    Show_Int_Option(out, conversion.height, "maxmimum");
    out << std::endl;
    // The names listed below are plain text, and --interp is a stringOption without a table of
    // words, so the list has to be kept in step with the interpolators by hand.
    out << "  --interp=<name>        Interpolation algorithm [" << conversion.interp << "]" << std::endl;
    out << "                         Available: null, basic, rgb, lumin, gradlumin, rcd" << std::endl;
    out << std::endl;
    out << "Post-processing options:" << std::endl;
    out << "  --cc=<yes/no>          Perform sRGB color correction ";
    Show_Bool_Option(out, conversion.cc);
    out << std::endl;
    // Prints the word that --space accepts, adobe for example, rather than the profile's name
    // Adobe RGB (1998), so that the value shown can be typed back.
    out << "  --space=<name>         Output colour space: srgb, adobe, prophoto ["
        << Space_Definition(conversion.space).optionName << "]" << std::endl;
    // At a stream's default precision six significant digits are shown: 1.23456789 prints as
    // 1.23457, while the conversion uses the full value.
    out << "  --scale=<value>        Set linear scale factor [" << conversion.scale << "]" << std::endl;
    out << "  --gc=<yes/no>          Perform gamma correction ";
    Show_Bool_Option(out, conversion.gc);
    out << std::endl;
    out << "  --orient=<yes/no>      Turn the picture as the camera was held ";
    Show_Bool_Option(out, conversion.orient);
    out << std::endl;
    out << std::endl;
    out << "File options:" << std::endl;
    out << "  --hist=<yes/no>        Create histogram file ";
    Show_Bool_Option(out, conversion.hist);
    out << std::endl;
    out << "  --histfile=<filename>  Histogram filename [" << settings.histfile << "]" << std::endl;
    out << "  --outfile=<filename>   Image output filename [" << settings.outfile << "]" << std::endl;
    out << "  --bits=<8/16>          Bits per output channel [" << conversion.bits << "]" << std::endl;
    out << "  --format=<name>        Output file format: ppm, tiff, png [" << Format_Option_Name(conversion.format)
        << "]" << std::endl;
    out << "  --jobs=<n>             Files converted at once ";
    Show_Jobs_Option(out, settings.jobs);
    out << std::endl;
    out << std::endl;
    // No values in brackets from here on: these four are off unless given on the command line.
    out << "Misc. Options:" << std::endl;
    out << "  --preview              Write the embedded preview instead of converting." << std::endl;
    out << "  --info=<text/json>     Describe the files instead of converting." << std::endl;
    out << "  --show                 Show current settings before starting." << std::endl;
    out << "  --help                 Show options and exit." << std::endl;
    out << std::endl;
}
