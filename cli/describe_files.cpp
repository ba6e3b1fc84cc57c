#include "cli/describe_files.h"

#include "cli/info_report.h"
#include "nef/file_facts.h"
#include "run/conversion_check.h"
#include "run/input_file.h"

#include <sys/stat.h>

namespace {

// The facts of a file, unread (not readable) when it is no regular file:
// only those are opened, so that nothing waits on a FIFO or a device.
fileFacts Facts_Of_File(const std::string& name)
{
    struct stat status { };
    if (stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return fileFacts();
    inputFile input(name.c_str());
    return Read_File_Facts(input);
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
            out.flush();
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
        out.flush();
    }
    return status;
}
