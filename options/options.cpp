#include "options/options.h"

#include <climits>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace options {

namespace {

// ASCII letters only, so the result does not depend on the locale.
char Ascii_Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads a leading decimal integer as atoi does (blanks, sign, digits,
// anything after ignored, no number gives 0), but a number outside the
// range of int becomes the nearest int instead of being undefined.
int Text_To_Int(const char* text)
{
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

optionInterface::optionInterface(const char* longName, char shortName, bool takesArgument, bool requiresArgument)
    : longName(longName), shortName(shortName), takesArgument(takesArgument), requiresArgument(requiresArgument)
{
}

optionInterface::~optionInterface() = default;

bool optionInterface::Process(const char*) const { return true; }

actionOption::actionOption(const char* longName, char shortName)
    : optionInterface(longName, shortName, false, false) { }

bool actionOption::Process(const char*) const
{
    Perform_Action();
    return true;
}

boolOption::boolOption(const char* longName, char shortName, bool& target)
    : optionInterface(longName, shortName, true, true), target(target), noArgumentValue(false)
{
}

boolOption::boolOption(const char* longName, char shortName, bool& target, bool noArgumentValue)
    : optionInterface(longName, shortName, true, false), target(target), noArgumentValue(noArgumentValue)
{
}

bool boolOption::Process(const char* value) const
{
    if (value == nullptr) {
        target = noArgumentValue;
        return true;
    }
    static const char* const trueWords[] = {"y", "yes", "true", "1", "on"};
    static const char* const falseWords[] = {"n", "no", "false", "0", "off"};
    for (const char* word : trueWords)
        if (Equals_Ignoring_Case(value, word)) {
            target = true;
            return true;
        }
    for (const char* word : falseWords)
        if (Equals_Ignoring_Case(value, word)) {
            target = false;
            return true;
        }
    // An option with only a short form is named by its letter.
    if (longName != nullptr)
        std::cerr << "Unknown boolean value for " << longName << std::endl;
    else
        std::cerr << "Unknown boolean value for -" << shortName << std::endl;
    return false;
}

bool Equals_Ignoring_Case(const char* text, const char* word)
{
    for (; *text != '\0' && *word != '\0'; ++text, ++word)
        if (Ascii_Lower(*text) != Ascii_Lower(*word))
            return false;
    return *text == '\0' && *word == '\0';
}

bool Report_Unknown_Choice(const char* longName, const char* value, const std::vector<const char*>& names)
{
    std::cerr << "Unknown value '" << (value != nullptr ? value : "") << "' for --"
              << (longName != nullptr ? longName : "") << " (";
    for (std::size_t i = 0; i < names.size(); ++i)
        std::cerr << (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") << names[i];
    std::cerr << ")" << std::endl;
    return false;
}

boolSetOption::boolSetOption(const char* longName, char shortName, bool& target)
    : optionInterface(longName, shortName, false, false), target(target)
{
}

bool boolSetOption::Process(const char*) const
{
    target = true;
    return true;
}

boolClearOption::boolClearOption(const char* longName, char shortName, bool& target)
    : optionInterface(longName, shortName, false, false), target(target)
{
}

bool boolClearOption::Process(const char*) const
{
    target = false;
    return true;
}

intOption::intOption(const char* longName, char shortName, int& target, bool requiresArgument)
    : optionInterface(longName, shortName, true, requiresArgument), target(target)
{
}

// A missing value reads like an empty one: 0.
bool intOption::Process(const char* value) const
{
    target = Text_To_Int(value != nullptr ? value : "");
    return true;
}

intSetOption::intSetOption(const char* longName, char shortName, int& target, int setValue)
    : optionInterface(longName, shortName, false, false), target(target), setValue(setValue)
{
}

bool intSetOption::Process(const char*) const
{
    target = setValue;
    return true;
}

doubleOption::doubleOption(const char* longName, char shortName, double& target, bool requiresArgument)
    : optionInterface(longName, shortName, true, requiresArgument), target(target)
{
}

// The C library's reading of a leading number: "inf", "nan" and
// hexadecimal forms included, overflow giving infinity; a missing value
// reads like an empty one: 0.
bool doubleOption::Process(const char* value) const
{
    target = std::strtod(value != nullptr ? value : "", nullptr);
    return true;
}

stringOption::stringOption(const char* longName, char shortName, const char*& target, bool requiresArgument)
    : optionInterface(longName, shortName, true, requiresArgument), target(target)
{
}

// The pointer into the argument is kept, not a copy of the text.
bool stringOption::Process(const char* value) const
{
    target = value;
    return true;
}

}  // namespace options
