// Keeps the manual page man/kelvo.1 in step with the program: the options
// it documents, their value forms, their defaults and the interpolator
// names are compared with what `kelvo --help` prints.

#include "tests/support/run_process.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
// GCC 12 with the sanitizers reports a false "may be used uninitialized"
// inside the library's regex engine.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The manual page, found from this source file: tests/../man/kelvo.1.
std::string Manual_Page_Path()
{
    std::string here = __FILE__;
    std::string::size_type slash = here.find_last_of('/');
    std::string testsDir = slash == std::string::npos ? std::string(".") : here.substr(0, slash);
    return testsDir + "/../man/kelvo.1";
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Text of roff input with its escapes resolved to plain characters.
std::string Plain(const std::string& roff)
{
    static const std::map<std::string, std::string> glyphs = {{"lq", "\""}, {"rq", "\""}, {"dq", "\""},
                                                              {"aq", "'"},  {"mu", "x"},  {"em", "-"}};
    std::string text;
    for (std::string::size_type i = 0; i < roff.size(); ++i) {
        if (roff[i] != '\\' || i + 1 == roff.size()) {
            text += roff[i];
            continue;
        }
        char escape = roff[++i];
        if (escape == 'f') {  // font change: \fB, \fI, \fR, \fP
            ++i;
        } else if (escape == '(') {  // two-letter glyph: \(lq
            std::string name = roff.substr(i + 1, 2);
            i += 2;
            auto glyph = glyphs.find(name);
            text += glyph == glyphs.end() ? std::string("?") : glyph->second;
        } else if (escape == 'e') {
            text += '\\';
        } else if (escape == '&') {
            // zero-width
        } else {  // \-  \   and the like
            text += escape;
        }
    }
    return text;
}

// The arguments of a macro line, quotes honoured.
std::vector<std::string> Macro_Arguments(const std::string& rest)
{
    std::vector<std::string> arguments;
    std::string::size_type i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == ' ')
            ++i;
        if (i == rest.size())
            break;
        std::string argument;
        if (rest[i] == '"') {
            for (++i; i < rest.size() && rest[i] != '"'; ++i)
                argument += rest[i];
            ++i;
        } else {
            for (; i < rest.size() && rest[i] != ' '; ++i) {
                argument += rest[i];
                if (rest[i] == '\\' && i + 1 < rest.size())
                    argument += rest[++i];
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

// One tagged paragraph of the OPTIONS section.
struct manualOption {
    std::string tag;                    // plain text of the tag line, e.g. --startx=pixels
    std::string body;                   // plain text of everything up to the next option
    std::vector<std::string> itemTags;  // tags of a list nested in the body
};

struct manualPage {
    std::string text;                   // plain text of the whole page
    std::vector<manualOption> options;  // the OPTIONS section, in order
};

manualPage Read_Manual_Page(const std::string& path)
{
    std::ifstream file(path);
    manualPage page;
    std::string section;
    int nesting = 0;       // depth of .RS blocks
    bool tagNext = false;  // the next text line is a .TP tag
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(".\\\"", 0) == 0)
            continue;  // comment
        std::string text;
        if (!line.empty() && line[0] == '.') {
            std::string::size_type space = line.find(' ');
            std::string macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
            std::vector<std::string> arguments =
                Macro_Arguments(space == std::string::npos ? std::string() : line.substr(space + 1));
            if (macro == "SH") {
                section.clear();
                for (const std::string& argument : arguments)
                    section += (section.empty() ? "" : " ") + argument;
                nesting = 0;
                tagNext = false;
                page.text += "\n" + section + "\n";
                continue;
            }
            if (macro == "RS") {
                ++nesting;
                continue;
            }
            if (macro == "RE") {
                --nesting;
                continue;
            }
            if (macro == "TP") {
                tagNext = true;
                continue;
            }
            if (macro == "B" || macro == "I") {
                for (const std::string& argument : arguments)
                    text += (text.empty() ? "" : " ") + argument;
            } else if (macro.size() == 2 && std::string("BIR").find(macro[0]) != std::string::npos &&
                       std::string("BIR").find(macro[1]) != std::string::npos) {
                for (const std::string& argument : arguments)
                    text += argument;  // alternating fonts, no spaces between
            } else {
                continue;  // structure only: .PP, .IP, .nf, .TH, ...
            }
        } else {
            text = line;
        }
        text = Plain(text);
        page.text += text + "\n";
        if (section != "OPTIONS")
            continue;
        if (tagNext && nesting == 0) {
            page.options.push_back(manualOption{text, "", {}});
        } else if (!page.options.empty()) {
            if (tagNext)
                page.options.back().itemTags.push_back(text);
            page.options.back().body += text + " ";
        }
        tagNext = false;
    }
    return page;
}

// What the help text says of one option.
struct helpOption {
    std::string form;                    // the value placeholder without <>, empty for none
    std::string current;                 // the bracketed current value, empty for none
    std::vector<std::string> available;  // names from an "Available:" line below it
};

// Options listed by `kelvo --help`, by long name.
std::map<std::string, helpOption> Help_Options()
{
    processResult help = Run_Kelvo({"--help"});
    EXPECT_EQ(help.exitStatus, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: ", 0), 0u) << help.out;
    static const std::regex optionLine(R"(^  --([a-z]+)(=<([^>]*)>)? .*?(\[([^\]]*)\])?$)");
    static const std::regex availableLine(R"(^ +Available: (.*)$)");
    std::map<std::string, helpOption> options;
    std::string previous;
    std::istringstream lines(help.out);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, optionLine)) {
            previous = match[1];
            options[previous] = helpOption{match[3], match[5], {}};
        } else if (std::regex_match(line, match, availableLine) && !previous.empty()) {
            std::istringstream names(match[1].str());
            std::string name;
            while (std::getline(names, name, ','))
                options[previous].available.push_back(name.substr(name.find_first_not_of(' ')));
        }
    }
    return options;
}

// Splits an option tag such as "--startx=pixels" into name and value form.
std::pair<std::string, std::string> Tag_Name_And_Form(const std::string& tag)
{
    std::string bare = tag.rfind("--", 0) == 0 ? tag.substr(2) : "(not an option: " + tag + ")";
    std::string::size_type equals = bare.find('=');
    if (equals == std::string::npos)
        return {bare, ""};
    return {bare.substr(0, equals), bare.substr(equals + 1)};
}

TEST(manualPage, DocumentsExactlyTheOptionsOfTheHelpText)
{
    std::map<std::string, helpOption> help = Help_Options();
    manualPage page = Read_Manual_Page(Manual_Page_Path());
    ASSERT_FALSE(help.empty()) << "no option lines in the help text";
    ASSERT_FALSE(page.options.empty()) << "no OPTIONS section in " << Manual_Page_Path();

    // Both directions at once: every help option has an entry with the
    // same value form (--startx=<pixels> is documented as --startx=pixels),
    // and the page documents no option the help does not list.
    std::map<std::string, std::string> helpForms, pageForms;
    for (const auto& [name, option] : help)
        helpForms[name] = option.form;
    for (const manualOption& option : page.options) {
        auto [name, form] = Tag_Name_And_Form(option.tag);
        EXPECT_TRUE(pageForms.emplace(name, form).second) << "--" << name << " documented twice";
    }
    EXPECT_EQ(pageForms, helpForms);

    // Nowhere else (description, examples) does the page name an option
    // that the program does not have.
    static const std::regex mention("--([a-z]+)");
    for (std::sregex_iterator it(page.text.begin(), page.text.end(), mention), end; it != end; ++it)
        EXPECT_EQ(help.count((*it)[1]), 1u)
            << "the manual page mentions --" << (*it)[1] << ", which the help text does not list";
}

TEST(manualPage, StatesTheDefaultsAndInterpolatorsOfTheHelpText)
{
    std::map<std::string, helpOption> help = Help_Options();
    manualPage page = Read_Manual_Page(Manual_Page_Path());
    std::map<std::string, const manualOption*> entries;
    for (const manualOption& option : page.options)
        entries[Tag_Name_And_Form(option.tag).first] = &option;

    // The help text shows an unset window setting as a word, not a value
    // (spelt as the help text spells it); the page explains those in prose.
    const std::set<std::string> unsetWords = {"minimum", "maxmimum"};
    int checked = 0;
    for (const auto& [name, option] : help) {
        if (option.current.empty() || unsetWords.count(option.current) != 0)
            continue;
        auto entry = entries.find(name);
        ASSERT_NE(entry, entries.end()) << "--" << name << " is not documented";
        // [Yes] is documented as "The default is yes."
        std::string sentence = "the default is " + Lower(option.current) + ".";
        EXPECT_NE(Lower(entry->second->body).find(sentence), std::string::npos)
            << "--" << name << ": expected \"" << sentence << "\" in: " << entry->second->body;
        ++checked;
    }
    // interp, cc, space, scale, gc, orient, hist, histfile, outfile, bits,
    // format, jobs show a value.
    EXPECT_EQ(checked, 12);

    auto interp = entries.find("interp");
    ASSERT_NE(interp, entries.end());
    ASSERT_EQ(help.count("interp"), 1u);
    std::set<std::string> listed(help["interp"].available.begin(), help["interp"].available.end());
    std::set<std::string> documented(interp->second->itemTags.begin(), interp->second->itemTags.end());
    EXPECT_EQ(listed.size(), 6u);
    EXPECT_EQ(documented, listed);
}

}  // namespace
