/*
 * Parses and shows the jobs setting; `target` is written only once the whole value is accepted, so
 * a refused one leaves it as it was.
 */
#include "cli/jobs_option.h"

#include <climits>
#include <iostream>

#include "options/options.h"

jobsOption::jobsOption(const char* longName, int& target) : optionInterface(longName, '\0', true, true), target(target)
{
}

bool jobsOption::Process(const char* value) const
{
    if (value != nullptr && options::Equals_Ignoring_Case(value, "auto")) {
        target = Auto_Jobs;
        return true;
    }
    // Digits alone; a count beyond int is as good as the largest, since
    // the files at once are capped anyway.
    long long count = 0;
    bool digits = value != nullptr && *value != '\0';
    // Once past INT_MAX the count stops growing, so it cannot overflow, yet later characters are
    // still checked: 99999999999x is refused. A null value never enters the loop.
    for (const char* at = value; digits && *at != '\0'; ++at) {
        if (*at < '0' || *at > '9')
            digits = false;
        else if (count <= INT_MAX)
            count = count * 10 + (*at - '0');
    }
    // A typed 0 is refused here, so it cannot pass for Auto_Jobs.
    if (!digits || count < 1) {
        std::cerr << "Invalid value for " << longName << ": a whole number from 1 up, or auto" << std::endl;
        return false;
    }
    target = count > INT_MAX ? INT_MAX : static_cast<int>(count);
    return true;
}

void Show_Jobs_Option(std::ostream& out, int jobs)
{
    out << "[";
    if (jobs == Auto_Jobs)
        out << "auto";
    else
        out << jobs;
    out << "]";
}
