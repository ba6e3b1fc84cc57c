/*
 * Pins the text of the settings summary and the shape of the option table that sits behind the
 * command line. The summary tests fill the expected text in Expected_Summary, get the actual text
 * from Show_Options through Summary, and compare the two as whole strings, so a changed space,
 * word or line order fails. Further tests cover the output name that follows from a format, the
 * bracketed int and bool values, and the order and argument rules of the options. Each test builds
 * its own settings, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/settings.h"

namespace {

// The 29 summary lines, with the bracketed values filled in.
std::string Expected_Summary(const std::string& x, const std::string& y, const std::string& w, const std::string& h,
                             const std::string& interp, const std::string& cc, const std::string& scale,
                             const std::string& gc, const std::string& orient, const std::string& hist,
                             const std::string& histfile, const std::string& outfile, const std::string& space = "srgb",
                             const std::string& bits = "8", const std::string& format = "by the name",
                             const std::string& jobs = "auto")
{
    // Neighbouring literals are joined by the compiler before any + is applied, so every + here
    // has a std::string on one side. A + placed between two bare literals would not compile.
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
        "                         Available: null, basic, rgb, lumin, gradlumin, rcd\n"
        "\n"
        "Post-processing options:\n"
        "  --cc=<yes/no>          Perform sRGB color correction [" +
        cc +
        "]\n"
        "  --space=<name>         Output colour space: srgb, adobe, prophoto [" +
        space +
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
        "  --bits=<8/16>          Bits per output channel [" +
        bits +
        "]\n"
        "  --format=<name>        Output file format: ppm, tiff, png [" +
        format +
        "]\n"
        "  --jobs=<n>             Files converted at once [" +
        jobs +
        "]\n"
        "\n"
        "Misc. Options:\n"
        "  --preview              Write the embedded preview instead of converting.\n"
        "  --info=<text/json>     Describe the files instead of converting.\n"
        "  --show                 Show current settings before starting.\n"
        "  --help                 Show options and exit.\n"
        "\n";
}

// Without an argument the summary is that of freshly constructed settings, which is how the
// defaults are checked.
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
    // A reference into settings, not a copy: the later changes to conversion.scale show up in
    // Summary(settings) through it.
    conversionSettings& conversion = settings.conversion;
    conversion.x = UNSET_WINDOW_VALUE;  // given as -997: still the unset word
    conversion.y = 0;
    conversion.width = 100;
    // Only the unset value is replaced by a word; another negative number is shown as it stands.
    conversion.height = -5;
    conversion.interp = "nonsense";  // printed as given; checked only later
    conversion.cc = false;
    conversion.scale = 2.5;
    conversion.orient = false;
    conversion.hist = true;
    settings.histfile = "";
    settings.jobs = 7;
    // The jobs value is the last defaulted parameter, so the three before it have to be spelled
    // out to reach it. Gamma correction was left alone and still reads Yes.
    EXPECT_EQ(Summary(settings),
              Expected_Summary("minimum", "0", "100", "-5", "nonsense", "No", "2.5", "Yes", "No", "Yes", "", "nef.ppm",
                               "srgb", "8", "by the name", "7"));

    conversion.scale = 2.0;  // general format, no trailing zeros
    // The search text includes both brackets, so a longer form such as 2.0 or 2.00000 would not
    // match.
    EXPECT_NE(Summary(settings).find("factor [2]\n"), std::string::npos);
    // 1234567 is 1.234567 times ten to the 6th. An exponent of 6 reaches the stream's default
    // precision of 6, which switches to scientific form, and the digits round to 1.23457.
    conversion.scale = 1234567.0;  // six significant digits
    EXPECT_NE(Summary(settings).find("factor [1.23457e+06]\n"), std::string::npos);
}

TEST(SettingsSummary, SpaceBitsAndFormatAreShown)
{
    const struct {
        colourSpace space;
        int bits;
        pictureFormat format;
        const char* spaceText;
        const char* bitsText;
        const char* formatText;
    } cases[] = {
        {colourSpace::adobe, 16, pictureFormat::tiff, "adobe", "16", "tiff"},
        {colourSpace::proPhoto, 8, pictureFormat::png, "prophoto", "8", "png"},
        {colourSpace::sRGB, 8, pictureFormat::ppm, "srgb", "8", "ppm"},
    };
    for (const auto& c : cases) {
        programSettings settings;
        settings.conversion.space = c.space;
        settings.conversion.bits = c.bits;
        settings.conversion.format = c.format;
        // The outfile stays nef.ppm even for tiff and png: showing the options does not adapt the
        // name, and Default_Outfile_For_Format is not called here.
        EXPECT_EQ(Summary(settings),
                  Expected_Summary("minimum", "minimum", "maxmimum", "maxmimum", "gradlumin", "Yes", "1.6", "Yes",
                                   "Yes", "No", "histo.pgm", "nef.ppm", c.spaceText, c.bitsText, c.formatText));
    }
}

TEST(SettingsSummary, FormatWithoutOutfileGivesItsDefaultName)
{
    const struct {
        pictureFormat format;
        // True stands for a name set by the user, which must survive the format: png with x.tif
        // keeps x.tif.
        bool outfileGiven;
        const char* expected;
    } cases[] = {
        {pictureFormat::byName, false, "nef.ppm"}, {pictureFormat::tiff, false, "nef.tif"},
        {pictureFormat::png, false, "nef.png"},    {pictureFormat::ppm, false, "nef.ppm"},
        {pictureFormat::png, true, "x.tif"},
    };
    for (const auto& c : cases) {
        programSettings settings;
        // Taken before outfile can change, so that the call below gets the initial name to go with
        // the current one.
        const char* const defaultName = settings.outfile;
        if (c.outfileGiven)
            settings.outfile = "x.tif";
        settings.conversion.format = c.format;
        Default_Outfile_For_Format(settings, defaultName);
        EXPECT_STREQ(settings.outfile, c.expected);
    }
}

TEST(SettingsSummary, IntAndBoolHelpers)
{
    std::ostringstream out;
    // -997 is the unset value and gives the word; its neighbour -996 is an ordinary number and is
    // printed.
    Show_Int_Option(out, -997, "minimum");
    Show_Int_Option(out, -996, "minimum");
    Show_Bool_Option(out, true);
    Show_Bool_Option(out, false);
    EXPECT_EQ(out.str(), "[minimum][-996][Yes][No]");
}

TEST(SettingsTable, OptionsInOrderWithTheirArgumentRules)
{
    programSettings settings;
    std::vector<options::optionInterface*> list;
    Create_Options_List(list, settings);
    const char* names[] = {"startx", "starty", "width",   "height", "interp",   "cc",      "space",
                           "scale",  "gc",     "orient",  "hist",   "histfile", "outfile", "bits",
                           "format", "jobs",   "preview", "info",   "show",     "help"};
    // Has to be an ASSERT: the loop indexes list by the number of names, 20, and a shorter list
    // would be read past its end.
    ASSERT_EQ(list.size(), sizeof names / sizeof names[0]);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_STREQ(list[i]->Long_Name(), names[i]);
        // A zero character here means that the option has a long name only.
        EXPECT_EQ(list[i]->Short_Name(), '\0');
        // --preview, --show and --help stand alone; every other option takes a value.
        const std::string name = names[i];
        // Comparing through std::string compares the characters; with the bare pointers, != would
        // compare addresses.
        const bool takesValue = name != "preview" && name != "show" && name != "help";
        EXPECT_EQ(list[i]->Takes_Argument(), takesValue) << names[i];
        // Same expectation as for Takes_Argument, so no option has an optional value: it is either
        // required or not accepted.
        EXPECT_EQ(list[i]->Requires_Argument(), takesValue) << names[i];
        // The list holds raw pointers that the test has to free, after the last use of each
        // option.
        delete list[i];
    }
}
