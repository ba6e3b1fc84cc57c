#include "cli/describe_files.h"

#include "cli/info_report.h"
#include "nef/file_facts.h"
#include "output/standard_output.h"
#include "run/conversion_check.h"
#include "run/input_file.h"

#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The facts of a file, unread (not readable) when it cannot be opened or
// is no regular file: only those are read, so that nothing waits on a FIFO
// or a device, and a file that cannot be opened does not end the run.
fileFacts Facts_Of_File(const std::string& name)
{
    const int probe = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat status { };
    const bool regular = probe >= 0 && fstat(probe, &status) == 0 && S_ISREG(status.st_mode);
    if (probe >= 0)
        close(probe);
    if (!regular)
        return fileFacts();
    inputFile input(name.c_str());
    return Read_File_Facts(input);
}

// Each file's description goes out before the next file is read; a
// standard output that can no longer be written ends the run at once.
void Flush(std::ostream& out)
{
    if (&out == &std::cout)
        Check_Standard_Output();
    else
        out.flush();
}

}  // namespace

int Describe_Files(const std::vector<std::string>& inputs, bool json, std::ostream& out, std::ostream& errors)
{
    int status = 0;
    bool described = false;
    for (const std::string& name : inputs) {
        const conversionCheck check = Check_Conversion(name.c_str());
        const fileFacts facts = Facts_Of_File(name);
        if (!facts.readable) {
            const std::string message = check.refusal.empty() ? "Not a TIFF file" : check.refusal;
            errors << message << std::endl;
            if (json)
                Write_Json_Error(out, name, message);
            Flush(out);
            status = 2;
            continue;
        }
        if (json) {
            Write_Json_Facts(out, name, facts, check);
        } else {
            if (described)
                out << "\n";
            Write_Text_Facts(out, name, facts, check);
        }
        described = true;
        Flush(out);
    }
    return status;
}
