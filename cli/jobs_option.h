#ifndef KELVO_CLI_JOBS_OPTION_H
#define KELVO_CLI_JOBS_OPTION_H

#include <ostream>

#include "options/options.h"

// --jobs=<n>: how many files of a run are converted at once. A whole
// number from 1 up, or "auto" (in any letter case) for kelvo's choice,
// stored as Auto_Jobs; anything else is refused, naming the option.

const int Auto_Jobs = 0;

class jobsOption : public options::optionInterface {
public:
    jobsOption(const char* longName, int& target);
    bool Process(const char* value) const override;

private:
    int& target;
};

// The setting as the summary shows it: "[auto]" or "[n]".
void Show_Jobs_Option(std::ostream& out, int jobs);

#endif
