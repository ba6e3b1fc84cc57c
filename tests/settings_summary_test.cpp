#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/settings.h"

namespace {

// The 26 summary lines, with the bracketed values of lines 4 to 21 filled in.
std::string Expected_Summary(const std::string& x, const std::string& y, const std::string& w, const std::string& h,
                             const std::string& interp, const std::string& cc, const std::string& scale,
                             const std::string& gc, const std::string& orient, const std::string& hist,
                             const std::string& histfile, const std::string& outfile, const std::string& jobs = "auto")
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
        "  --jobs=<n>             Files converted at once [" +
        jobs +
        "]\n"
        "\n"
        "Misc. Options:\n"
        "  --show                 Show current settings before starting.\n"
        "  --help                 Show options and exit.\n"
        "\n";
}

std::string Summary(const programSettings& settings = programSettings{})
{
    std::ostringstream out;
    Show_Options(out, settings);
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
    programSettings settings;
    conversionSettings& conversion = settings.conversion;
    conversion.x = UNSET_WINDOW_VALUE;  // given as -997: still the unset word
    conversion.y = 0;
    conversion.width = 100;
    conversion.height = -5;
    conversion.interp = "nonsense";  // printed as given; checked only later
    conversion.cc = false;
    conversion.scale = 2.5;
    conversion.orient = false;
    conversion.hist = true;
    settings.histfile = "";
    settings.jobs = 7;
    EXPECT_EQ(
        Summary(settings),
        Expected_Summary("minimum", "0", "100", "-5", "nonsense", "No", "2.5", "Yes", "No", "Yes", "", "nef.ppm", "7"));

    conversion.scale = 2.0;  // general format, no trailing zeros
    EXPECT_NE(Summary(settings).find("factor [2]\n"), std::string::npos);
    conversion.scale = 1234567.0;  // six significant digits
    EXPECT_NE(Summary(settings).find("factor [1.23457e+06]\n"), std::string::npos);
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

TEST(SettingsTable, FifteenOptionsInOrderWithTheirArgumentRules)
{
    programSettings settings;
    std::vector<options::optionInterface*> list;
    Create_Options_List(list, settings);
    const char* names[] = {"startx", "starty", "width",    "height",  "interp", "cc",   "scale", "gc",
                           "orient", "hist",   "histfile", "outfile", "jobs",   "show", "help"};
    ASSERT_EQ(list.size(), 15u);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_STREQ(list[i]->Long_Name(), names[i]);
        EXPECT_EQ(list[i]->Short_Name(), '\0');
        const bool takesValue = i < 13;
        EXPECT_EQ(list[i]->Takes_Argument(), takesValue) << names[i];
        EXPECT_EQ(list[i]->Requires_Argument(), takesValue) << names[i];
        delete list[i];
    }
}
