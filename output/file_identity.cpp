/*
 * Tells whether two names mean one file by comparing device and inode numbers, and compares
 * resolved path text when neither file exists yet. Check_Output_Names takes the input's identity,
 * ready-made, and ends the run on a clash; it leans on Image_Identity for the picture and on
 * Same_Output_File for the pair. Nothing is stored between calls, so an answer holds only for the
 * file system as it was at that moment.
 */
#include "output/file_identity.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/fail.h"

namespace {

// As many links as the system itself follows in one name.
const int mostLinks = 40;

// The name with its directory made absolute and free of links, so that
// two spellings of one place compare equal; unchanged when the directory
// cannot be resolved.
std::string Canonical_Place(const std::string& name)
{
    // Links in the last part are followed first, and only the directory goes to realpath, which
    // would fail on a file still to be made. With /tmp as the working directory, "sub/../a.pgm"
    // gives the directory "sub/..", then "/tmp/a.pgm".
    const std::string target = Link_Target(name);
    char* directory = realpath(Directory_Of(target).c_str(), nullptr);
    if (directory == nullptr)
        return target;
    std::string place = std::string(directory) + "/" + Base_Of(target);
    std::free(directory);
    return place;
}

}  // namespace

// Inode numbers are unique only within one device, so both have to match.
bool operator==(const fileIdentity& a, const fileIdentity& b) { return a.device == b.device && a.inode == b.inode; }

std::optional<fileIdentity> Identity_Of(const std::string& name)
{
    struct stat status { };
    // stat follows symbolic links, so a link and the file it leads to give the same identity.
    if (stat(name.c_str(), &status) != 0)
        return std::nullopt;
    return fileIdentity{status.st_dev, status.st_ino};
}

std::optional<fileIdentity> Identity_Of_Descriptor(int fd)
{
    struct stat status { };
    if (fstat(fd, &status) != 0)
        return std::nullopt;
    return fileIdentity{status.st_dev, status.st_ino};
}

std::string Directory_Of(const std::string& name)
{
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // For "/a.pgm" the substr below would give an empty string instead of the root.
    if (slash == 0)
        return "/";
    return name.substr(0, slash);
}

std::string Base_Of(const std::string& name)
{
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string Link_Target(const std::string& name)
{
    std::string current = name;
    for (int step = 0; step < mostLinks; ++step) {
        struct stat status { };
        // lstat looks at the link itself. A missing name ends the walk too, which is how a
        // dangling link yields the name of the file it would create.
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return current;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = readlink(current.c_str(), target.data(), PATH_MAX);
        // Gives back the name first asked for, not the link reached so far.
        if (length <= 0)
            return name;
        // readlink adds no terminating zero, so the length has to bound the text.
        const std::string link(target.data(), static_cast<size_t>(length));
        // A link "a/l" holding "../b" becomes "a/../b"; the dots stay in.
        current = link[0] == '/' ? link : Directory_Of(current) + "/" + link;
    }
    return name;
}

bool Is_Standard_Output(const std::string& name)
{
    if (name == "-")
        return true;
    const std::optional<fileIdentity> file = Identity_Of(name);
    const std::optional<fileIdentity> out = Identity_Of_Descriptor(STDOUT_FILENO);
    return file && out && *file == *out;
}

namespace {

// The file the picture goes to: standard output's for "-" and its like.
std::optional<fileIdentity> Image_Identity(const std::string& imageFile)
{
    return Is_Standard_Output(imageFile) ? Identity_Of_Descriptor(STDOUT_FILENO) : Identity_Of(imageFile);
}

}  // namespace

bool Same_Output_File(const std::string& imageFile, const std::string& histogramFile)
{
    const std::optional<fileIdentity> image = Image_Identity(imageFile);
    const std::optional<fileIdentity> histogram = Identity_Of(histogramFile);
    if (image && histogram)
        return *image == *histogram;
    // An existing file cannot be one that is still missing, and standard output without an
    // identity has no place to compare.
    if (image || histogram || Is_Standard_Output(imageFile))
        return false;
    return Canonical_Place(imageFile) == Canonical_Place(histogramFile);
}

void Check_Output_Names(const fileIdentity& input, const char* imageFile, const char* histogramFile)
{
    const std::optional<fileIdentity> image = Image_Identity(imageFile);
    if (image && *image == input)
        Fail(std::string("Output file '") + imageFile + "' is the input file");
    if (histogramFile == nullptr)
        return;
    const std::optional<fileIdentity> histogram = Identity_Of(histogramFile);
    if (histogram && *histogram == input)
        Fail(std::string("Output file '") + histogramFile + "' is the input file");
    // Comes last, so a clash with the input is reported first.
    if (Same_Output_File(imageFile, histogramFile))
        Fail(std::string("Output files '") + imageFile + "' and '" + histogramFile + "' are the same file");
}
