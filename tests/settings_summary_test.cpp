#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "driver/settings.h"

namespace {

// The 25 summary lines, with the bracketed values of lines 4 to 20 filled in.
std::string Expected_Summary(const std::string& x, const std::string& y, const std::string& w, const std::string& h,
                             const std::string& interp, const std::string& cc, const std::string& scale,
                             const std::string& gc, const std::string& orient, const std::string& hist,
                             const std::string& histfile, const std::string& outfile)
{
    return "Summary of options (Current settings in []'s)\n"
           "\n"
           "Data source options:\n"
           "  --startx=<pixels>      Start X position of processed output [" +
        x +
        "]\n"
        "  --starty=<pixels>      Start Y position of processed output [" +
        y +
        "]\n"
        "  --width=<pixels>       Width of processed output [" +
        w +
        "]\n"
        "  --height=<pixels>      Height of processed output [" +
        h +
        "]\n"
        "  --interp=<name>        Interpolation algorithm [" +
        interp +
        "]\n"
        "                         Available: null, basic, rgb, lumin, gradlumin\n"
        "\n"
        "Post-processing options:\n"
        "  --cc=<yes/no>          Perform sRGB color correction [" +
        cc +
        "]\n"
        "  --scale=<value>        Set linear scale factor [" +
        scale +
        "]\n"
        "  --gc=<yes/no>          Perform gamma correction [" +
        gc +
        "]\n"
        "  --orient=<yes/no>      Turn the picture as the camera was held [" +
        orient +
        "]\n"
        "\n"
        "File options:\n"
        "  --hist=<yes/no>        Create histogram file [" +
        hist +
        "]\n"
        "  --histfile=<filename>  Histogram filename [" +
        histfile +
        "]\n"
        "  --outfile=<filename>   Image output filename [" +
        outfile +
        "]\n"
        "\n"
        "Misc. Options:\n"
        "  --show                 Show current settings before starting.\n"
        "  --help                 Show options and exit.\n"
        "\n";
}

std::string Summary()
{
    std::ostringstream out;
    Show_Options(out);
    return out.str();
}

}  // namespace

TEST(SettingsSummary, DefaultsShowTheUnsetWordsAndInitialValues)
{
    EXPECT_EQ(Summary(),
              Expected_Summary("minimum", "minimum", "maxmimum", "maxmimum", "gradlumin", "Yes", "1.6", "Yes", "Yes",
                               "No", "histo.pgm", "nef.ppm"));
}

TEST(SettingsSummary, ChangedSettingsAreShown)
{
    const int savedX = opt_x, savedY = opt_y, savedW = opt_width, savedH = opt_height;
    const char* savedInterp = opt_interp;
    const char* savedHistfile = opt_histfile;
    const double savedScale = opt_scale;
    const bool savedCc = opt_cc, savedOrient = opt_orient, savedHist = opt_hist;

    opt_x = UNSET_WINDOW_VALUE;  // given as -997: still the unset word
    opt_y = 0;
    opt_width = 100;
    opt_height = -5;
    opt_interp = "nonsense";  // printed as given; checked only later
    opt_cc = false;
    opt_scale = 2.5;
    opt_orient = false;
    opt_hist = true;
    opt_histfile = "";
    EXPECT_EQ(
        Summary(),
        Expected_Summary("minimum", "0", "100", "-5", "nonsense", "No", "2.5", "Yes", "No", "Yes", "", "nef.ppm"));

    opt_scale = 2.0;  // general format, no trailing zeros
    EXPECT_NE(Summary().find("factor [2]\n"), std::string::npos);
    opt_scale = 1234567.0;  // six significant digits
    EXPECT_NE(Summary().find("factor [1.23457e+06]\n"), std::string::npos);

    opt_x = savedX, opt_y = savedY, opt_width = savedW, opt_height = savedH;
    opt_interp = savedInterp, opt_histfile = savedHistfile, opt_scale = savedScale;
    opt_cc = savedCc, opt_orient = savedOrient, opt_hist = savedHist;
}

TEST(SettingsSummary, IntAndBoolHelpers)
{
    std::ostringstream out;
    Show_Int_Option(out, -997, "minimum");
    Show_Int_Option(out, -996, "minimum");
    Show_Bool_Option(out, true);
    Show_Bool_Option(out, false);
    EXPECT_EQ(out.str(), "[minimum][-996][Yes][No]");
}

TEST(SettingsTable, FourteenOptionsInOrderWithTheirArgumentRules)
{
    std::vector<options::optionInterface*> list;
    Create_Options_List(list);
    const char* names[] = {"startx", "starty", "width", "height",   "interp",  "cc",   "scale",
                           "gc",     "orient", "hist",  "histfile", "outfile", "show", "help"};
    ASSERT_EQ(list.size(), 14u);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_STREQ(list[i]->Long_Name(), names[i]);
        EXPECT_EQ(list[i]->Short_Name(), '\0');
        const bool takesValue = i < 12;
        EXPECT_EQ(list[i]->Takes_Argument(), takesValue) << names[i];
        EXPECT_EQ(list[i]->Requires_Argument(), takesValue) << names[i];
        delete list[i];
    }
}
