/*
 * Holds the run's settings as globals with their defaults, ties them to command-line options and
 * prints them back as a summary. The program creates the option list, has the command line
 * processed, and only then reads or shows the settings, so the summary gives the values in force
 * rather than the defaults. A new option needs its variable, its descriptor and its summary line
 * here, and its declaration in the header.
 */
#include "driver/settings.h"

// The four window settings start at the marker rather than 0, so that an explicit 0 can be told
// from no setting.
int opt_width = UNSET_WINDOW_VALUE;
int opt_height = UNSET_WINDOW_VALUE;
int opt_x = UNSET_WINDOW_VALUE;
int opt_y = UNSET_WINDOW_VALUE;
const char* opt_interp = "gradlumin";
double opt_scale = 1.6;
bool opt_cc = true;
bool opt_gc = true;
bool opt_orient = true;
bool opt_hist = false;
const char* opt_histfile = "histo.pgm";
const char* opt_outfile = "nef.ppm";
bool opt_show = false;
bool opt_help = false;

// The list holds plain pointers to objects made with new, so destroying the vector does not delete
// them.
void Create_Options_List(std::vector<options::optionInterface*>& list)
{
    using namespace options;
    list.push_back(new intOption("startx", '\0', opt_x, true));
    list.push_back(new intOption("starty", '\0', opt_y, true));
    list.push_back(new intOption("width", '\0', opt_width, true));
    list.push_back(new intOption("height", '\0', opt_height, true));
    list.push_back(new stringOption("interp", '\0', opt_interp, true));
    list.push_back(new boolOption("cc", '\0', opt_cc));
    list.push_back(new doubleOption("scale", '\0', opt_scale, true));
    list.push_back(new boolOption("gc", '\0', opt_gc));
    list.push_back(new boolOption("orient", '\0', opt_orient));
    list.push_back(new boolOption("hist", '\0', opt_hist));
    list.push_back(new stringOption("histfile", '\0', opt_histfile, true));
    list.push_back(new stringOption("outfile", '\0', opt_outfile, true));
    // These two are plain switches: the summary shows them without a value, where the other flags
    // take yes or no.
    list.push_back(new boolSetOption("show", '\0', opt_show));
    list.push_back(new boolSetOption("help", '\0', opt_help));
}

// The marker prints as the given word and other values as numbers: -997 may give [minimum], while
// 0 gives [0].
void Show_Int_Option(std::ostream& out, int value, const char* unsetText)
{
    out << "[";
    if (value == UNSET_WINDOW_VALUE)
        out << unsetText;
    else
        out << value;
    out << "]";
}

// The inner parentheses are needed: << binds tighter than ?:, so without them the bare value would
// be printed and the chosen text dropped.
void Show_Bool_Option(std::ostream& out, bool value) { out << (value ? "[Yes]" : "[No]"); }

void Show_Options(std::ostream& out)
{
    out << "Summary of options (Current settings in []'s)" << std::endl;
    out << std::endl;
    out << "Data source options:" << std::endl;
    out << "  --startx=<pixels>      Start X position of processed output ";
    Show_Int_Option(out, opt_x, "minimum");
    out << std::endl;
    out << "  --starty=<pixels>      Start Y position of processed output ";
    Show_Int_Option(out, opt_y, "minimum");
    out << std::endl;
    out << "  --width=<pixels>       Width of processed output ";
    // "maxmimum" (sic): the summary's own text, which users and scripts see.
    Show_Int_Option(out, opt_width, "maxmimum");
    out << std::endl;
    out << "  --height=<pixels>      Height of processed output ";
    Show_Int_Option(out, opt_height, "maxmimum");
    out << std::endl;
    out << "  --interp=<name>        Interpolation algorithm [" << opt_interp << "]" << std::endl;
    // This list is fixed text and does not follow changes to the interpolators; the default of
    // opt_interp should stay among its names.
    out << "                         Available: null, basic, rgb, lumin, gradlumin" << std::endl;
    out << std::endl;
    out << "Post-processing options:" << std::endl;
    out << "  --cc=<yes/no>          Perform sRGB color correction ";
    Show_Bool_Option(out, opt_cc);
    out << std::endl;
    // A stream's default precision gives six significant digits, so 1.23456789 shows as [1.23457].
    out << "  --scale=<value>        Set linear scale factor [" << opt_scale << "]" << std::endl;
    out << "  --gc=<yes/no>          Perform gamma correction ";
    Show_Bool_Option(out, opt_gc);
    out << std::endl;
    out << "  --orient=<yes/no>      Turn the picture as the camera was held ";
    Show_Bool_Option(out, opt_orient);
    out << std::endl;
    out << std::endl;
    out << "File options:" << std::endl;
    out << "  --hist=<yes/no>        Create histogram file ";
    Show_Bool_Option(out, opt_hist);
    out << std::endl;
    out << "  --histfile=<filename>  Histogram filename [" << opt_histfile << "]" << std::endl;
    out << "  --outfile=<filename>   Image output filename [" << opt_outfile << "]" << std::endl;
    out << std::endl;
    out << "Misc. Options:" << std::endl;
    // The program tests --help first, so with both switches the summary is printed once and the
    // run ends.
    out << "  --show                 Show current settings before starting." << std::endl;
    out << "  --help                 Show options and exit." << std::endl;
    out << std::endl;
}
