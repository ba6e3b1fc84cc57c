#include "cli/batch_plan.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "cli/output_names.h"
#include "core/fail.h"

namespace {

std::string Resolved(const std::string& name, bool& found)
{
    char* resolved = realpath(name.c_str(), nullptr);
    found = resolved != nullptr;
    if (!found)
        return name;
    std::string path(resolved);
    std::free(resolved);
    return path;
}

// Where a chain of symbolic links ends, even when that is no file yet;
// the name itself when it is no link (or a loop of them).
std::string Link_Target(std::string name)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status;
        if (lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return name;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = readlink(name.c_str(), target.data(), target.size() - 1);
        if (length <= 0)
            return name;
        const std::string link(target.data(), static_cast<std::size_t>(length));
        name = link.front() == '/' ? link : Input_Folder(name) + "/" + link;
    }
    return name;
}

struct outputUse {
    std::size_t file;
    std::string name;
};

}  // namespace

std::vector<std::string> Collect_Inputs(int argc, char** argv)
{
    std::vector<std::string> inputs;
    for (int index = 1; index < argc; ++index)
        inputs.emplace_back(argv[index]);
    return inputs;
}

std::string Output_Key(const std::string& name)
{
    bool found = false;
    const std::string whole = Resolved(name, found);
    if (found)
        return whole;
    // A new file, or a symbolic link to one: the folder it will be made in
    // and its last part ("a/b/" is b in a).
    const std::string target = Link_Target(name);
    std::string trimmed = target;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::string::size_type slash = trimmed.rfind('/');
    const std::string last = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    const std::string folder = Resolved(Input_Folder(target), found);
    if (!found)
        return name;
    return (folder == "/" ? "" : folder) + "/" + last;
}

std::vector<plannedFile> Plan_Files(const std::vector<std::string>& inputs, const char* outfilePattern,
                                    bool writeHistogram, const char* histfilePattern)
{
    const outputNamePattern outfile(outfilePattern, "outfile");
    if (inputs.size() > 1 && !outfile.Uses_Stem())
        Fail("Several input files need %f in --outfile");
    std::vector<plannedFile> files;
    files.reserve(inputs.size());
    if (!writeHistogram) {
        for (const std::string& input : inputs)
            files.push_back({input, outfile.Expand(input), ""});
    } else {
        const outputNamePattern histfile(histfilePattern, "histfile");
        if (inputs.size() > 1 && !histfile.Uses_Stem())
            Fail("Several input files need %f in --histfile");
        for (const std::string& input : inputs)
            files.push_back({input, outfile.Expand(input), histfile.Expand(input)});
    }
    if (files.size() < 2)
        return files;

    // Two inputs writing one file: the second would replace the first's
    // picture (or histogram) without a word.
    std::map<std::string, outputUse> outputs;
    for (std::size_t index = 0; index < files.size(); ++index) {
        for (const std::string* name : {&files[index].outfile, &files[index].histfile}) {
            if (name->empty())
                continue;
            const auto placed = outputs.emplace(Output_Key(*name), outputUse{index, *name});
            const outputUse& earlier = placed.first->second;
            if (!placed.second && earlier.file != index)
                Fail("Input files '" + files[earlier.file].input + "' and '" + files[index].input +
                     "' would both be written to '" + earlier.name + "'");
        }
    }

    // An output that is another input of the run would destroy that input
    // before (or after) it is converted.
    std::map<std::pair<dev_t, ino_t>, std::size_t> inputFiles;
    for (std::size_t index = 0; index < files.size(); ++index) {
        struct stat status;
        if (stat(files[index].input.c_str(), &status) == 0)
            inputFiles.emplace(std::make_pair(status.st_dev, status.st_ino), index);
    }
    for (std::size_t index = 0; index < files.size(); ++index) {
        for (const std::string* name : {&files[index].outfile, &files[index].histfile}) {
            struct stat status;
            if (name->empty() || stat(name->c_str(), &status) != 0)
                continue;
            const auto input = inputFiles.find(std::make_pair(status.st_dev, status.st_ino));
            if (input != inputFiles.end() && input->second != index)
                Fail("Output file '" + *name + "' of '" + files[index].input + "' is the input file '" +
                     files[input->second].input + "'");
        }
    }
    return files;
}
