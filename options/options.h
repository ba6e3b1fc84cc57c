#ifndef KELVO_OPTIONS_OPTIONS_H
#define KELVO_OPTIONS_OPTIONS_H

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

// A value that must be one of a list of words, compared without regard
// to the case of ASCII letters; target then points at the word as listed.
// Any other value is refused with "Unknown value for NAME: VALUE (WORD or
// WORD)", the words of the list.
class wordOption : public optionInterface {
public:
    wordOption(const char* longName, char shortName, const char*& target, std::vector<const char*> words);
    bool Process(const char* value) const override;

private:
    const char*& target;
    std::vector<const char*> words;
};

// Applies every option argument of argv to its descriptor and removes
// it from argv, leaving argv[0] and the other arguments in their order.
// False when any option was unknown, lacked or had a wrong value; each
// such option has been reported on standard error.
bool Process_Options(int& argc, char**& argv, const std::vector<optionInterface*>& optionList, bool dashEndsOptions,
                     bool allowIntermixed);

}  // namespace options

#endif
