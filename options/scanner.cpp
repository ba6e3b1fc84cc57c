/*
 * Walks a command line once, hands each option to the descriptor that matches it and cuts it out
 * of argv, so that the program name and the plain arguments are left. A word that starts with two
 * dashes is matched as a whole by long name, one with a single dash letter by letter. A failed
 * option is reported and the walk goes on, so one run shows the errors of all the options it
 * reaches.
 */
#include "options/options.h"

#include <cstring>
#include <iostream>

namespace options {

namespace {

// Removes argv[index]: the arguments after it move down one slot and
// the vector stays terminated by a null pointer.
void Remove_Argument(int& argc, char** argv, int index)
{
    // The last round copies the null at argv[argc], so the caller's array must have that slot.
    // With argc 4 and index 1, slots 2, 3 and 4 move to 1, 2 and 3, and argc becomes 3.
    for (int i = index; i < argc; ++i)
        argv[i] = argv[i + 1];
    --argc;
    argv[argc] = nullptr;
}

bool Process_Long_Option(const char* program, const char* argument, const std::vector<optionInterface*>& optionList)
{
    const char* text = argument + 2;
    for (const optionInterface* option : optionList) {
        const char* name = option->Long_Name();
        if (name == nullptr)
            continue;
        size_t length = std::strlen(name);
        if (std::strncmp(text, name, length) != 0)
            continue;
        // The character after the name decides. For a descriptor named hist, "hist=yes" gives '='
        // and the value "yes", while "histfile=x" gives 'f' and the search goes on.
        char after = text[length];
        if (after == '=') {
            if (!option->Takes_Argument()) {
                std::cerr << program << ": Error - option --" << name << " does not take an argument" << std::endl;
                return false;
            }
            return option->Process(text + length + 1);
        }
        if (after == '\0') {
            if (option->Requires_Argument()) {
                std::cerr << program << ": Error - option --" << name << " requires an argument" << std::endl;
                return false;
            }
            return option->Process(nullptr);
        }
        // The name is only the start of a longer word: not this option.
    }
    std::cerr << program << ": Error - unknown option '" << argument << "' used." << std::endl;
    return false;
}

bool Process_Short_Options(const char* program, const char* argument, const std::vector<optionInterface*>& optionList)
{
    bool result = true;
    for (const char* letter = argument + 1; *letter != '\0'; ++letter) {
        const optionInterface* match = nullptr;
        for (const optionInterface* option : optionList)
            if (option->Short_Name() == *letter) {
                match = option;
                break;
            }
        if (match == nullptr) {
            std::cerr << program << ": Error - unknown option '-" << *letter << "' used." << std::endl;
            result = false;
            continue;
        }
        if (!match->Takes_Argument()) {
            // Process stands first in the expression, so the option takes effect even when an
            // earlier letter has failed.
            result = match->Process(nullptr) && result;
            continue;
        }
        // The rest of the argument is the value; it ends the cluster.
        if (match->Requires_Argument() && letter[1] == '\0') {
            std::cerr << program << ": Error - option -" << *letter << " requires an argument" << std::endl;
            return false;
        }
        return match->Process(letter + 1) && result;
    }
    return result;
}

}  // namespace

bool Process_Options(int& argc, char**& argv, const std::vector<optionInterface*>& optionList, bool dashEndsOptions,
                     bool allowIntermixed)
{
    const char* program = argv[0];
    bool result = true;
    int index = 1;
    while (index < argc) {
        char* argument = argv[index];
        if (argument[0] != '-') {
            if (!allowIntermixed)
                return result;
            ++index;
            continue;
        }
        // The argument was fetched before this call because its slot is overwritten here. index
        // stays put, since the next argument has moved into it.
        Remove_Argument(argc, argv, index);
        if (argument[1] == '\0') {
            if (dashEndsOptions)
                return result;
            continue;
        }
        if (argument[1] == '-')
            result = Process_Long_Option(program, argument, optionList) && result;
        else
            result = Process_Short_Options(program, argument, optionList) && result;
    }
    return result;
}

}  // namespace options
