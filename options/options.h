#ifndef KELVO_OPTIONS_OPTIONS_H
#define KELVO_OPTIONS_OPTIONS_H

#include <initializer_list>
#include <utility>
#include <vector>

// Command-line options: one descriptor object per option, bound by
// reference to the variable it sets, and a scanner that applies a
// command line to a list of descriptors.
namespace options {

class optionInterface {
public:
    optionInterface(const char* longName, char shortName, bool takesArgument, bool requiresArgument);
    virtual ~optionInterface();

    // Applies one occurrence of the option. value is the text given with
    // it, or null when it was given without one. True when accepted.
    virtual bool Process(const char* value) const;

    const char* Long_Name() const { return longName; }
    char Short_Name() const { return shortName; }
    bool Takes_Argument() const { return takesArgument; }
    bool Requires_Argument() const { return requiresArgument; }

protected:
    const char* longName;  // null: no long form
    char shortName;        // NUL: no short form
    bool takesArgument;
    bool requiresArgument;
};

// Runs code of the program's own when the option is given.
class actionOption : public optionInterface {
public:
    actionOption(const char* longName, char shortName);
    bool Process(const char* value) const override;
    virtual void Perform_Action() const = 0;
};

class boolOption : public optionInterface {
public:
    // The value is mandatory.
    boolOption(const char* longName, char shortName, bool& target);
    // The value is optional; without one, target becomes noArgumentValue.
    boolOption(const char* longName, char shortName, bool& target, bool noArgumentValue);
    bool Process(const char* value) const override;

private:
    bool& target;
    bool noArgumentValue;
};

class boolSetOption : public optionInterface {
public:
    boolSetOption(const char* longName, char shortName, bool& target);
    bool Process(const char* value) const override;

private:
    bool& target;
};

class boolClearOption : public optionInterface {
public:
    boolClearOption(const char* longName, char shortName, bool& target);
    bool Process(const char* value) const override;

private:
    bool& target;
};

class intOption : public optionInterface {
public:
    intOption(const char* longName, char shortName, int& target, bool requiresArgument);
    bool Process(const char* value) const override;

private:
    int& target;
};

class intSetOption : public optionInterface {
public:
    intSetOption(const char* longName, char shortName, int& target, int setValue);
    bool Process(const char* value) const override;

private:
    int& target;
    int setValue;
};

class doubleOption : public optionInterface {
public:
    doubleOption(const char* longName, char shortName, double& target, bool requiresArgument);
    bool Process(const char* value) const override;

private:
    double& target;
};

class stringOption : public optionInterface {
public:
    stringOption(const char* longName, char shortName, const char*& target, bool requiresArgument);
    bool Process(const char* value) const override;

private:
    const char*& target;
};

// Whether text is word, ASCII letters compared without regard to case (so
// the result does not depend on the locale).
bool Equals_Ignoring_Case(const char* text, const char* word);

// One of a few named values, matched in any letter case; any other value
// is refused with "Unknown value 'V' for --NAME (the names)".
bool Report_Unknown_Choice(const char* longName, const char* value, const std::vector<const char*>& names);

template <typename T>
class choiceOption : public optionInterface {
public:
    choiceOption(const char* longName, char shortName, T& target,
                 std::initializer_list<std::pair<const char*, T>> choices)
        : optionInterface(longName, shortName, true, true), target(target), choices(choices)
    {
    }

    bool Process(const char* value) const override
    {
        std::vector<const char*> names;
        for (const auto& choice : choices) {
            if (value != nullptr && Equals_Ignoring_Case(value, choice.first)) {
                target = choice.second;
                return true;
            }
            names.push_back(choice.first);
        }
        return Report_Unknown_Choice(longName, value, names);
    }

private:
    T& target;
    std::vector<std::pair<const char*, T>> choices;
};

// Applies every option argument of argv to its descriptor and removes
// it from argv, leaving argv[0] and the other arguments in their order.
// False when any option was unknown, lacked or had a wrong value; each
// such option has been reported on standard error.
bool Process_Options(int& argc, char**& argv, const std::vector<optionInterface*>& optionList, bool dashEndsOptions,
                     bool allowIntermixed);

}  // namespace options

#endif
