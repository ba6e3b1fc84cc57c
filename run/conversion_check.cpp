#include "run/conversion_check.h"

#include "core/fail.h"
#include "interp/interp.h"
#include "nef/raw_description.h"
#include "output/picture_turn.h"
#include "run/conversion.h"
#include "run/input_file.h"
#include "run/window.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the child hands back beside its status.
struct childReport {
    bool convertible;
    rawFacts raw;
};

[[noreturn]] void Leave_Child(int status) { _exit(status); }

// The description being read and the report it goes to, for the fail hook:
// a refusal comes once the raw directory's size is known, and that size is
// still a fact of the file.
const nefRawDescription* describing = nullptr;
childReport* reporting = nullptr;

[[noreturn]] void Leave_Refused(int status)
{
    if (describing != nullptr && reporting != nullptr) {
        reporting->raw.width = describing->width;
        reporting->raw.height = describing->height;
    }
    _exit(status);
}

// The black level a site of each colour takes, in the order red, green
// on red rows, green on blue rows, blue.
void Gather_Levels(const nefRawDescription& description, rawFacts& raw)
{
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            const uint8_t colour = description.pattern[row][column];
            const bool redRow = description.pattern[row][0] == cfaRed || description.pattern[row][1] == cfaRed;
            const int index = colour == cfaRed ? 0 : colour == cfaBlue ? 3 : redRow ? 1 : 2;
            raw.black[index] = description.scaling.black[row][column];
            if (colour == cfaRed)
                raw.multipliers[0] = description.scaling.multiplier[row][column];
            else if (colour == cfaBlue)
                raw.multipliers[2] = description.scaling.multiplier[row][column];
        }
    }
    raw.whiteBalance = raw.multipliers[0] != 1 || raw.multipliers[2] != 1;
}

// The child's whole work: the conversion's reading of the file and its
// default window; every failure ends it with the conversion's own line.
[[noreturn]] void Describe_In_Child(const char* name, childReport& report)
{
    inputFile input(name);
    nefRawDescription description;
    describing = &description;
    reporting = &report;
    if (!Read_NEF_Description(input, description, true))
        Leave_Child(2);
    rawFacts& raw = report.raw;
    raw.width = description.width;
    raw.height = description.height;
    raw.layout = description.layout;
    raw.bits = description.bits;
    raw.curve = description.linearization.kind;
    raw.lossless = description.linearization.lossless;
    std::memcpy(raw.pattern, description.pattern, sizeof raw.pattern);
    raw.white = description.scaling.white;
    Gather_Levels(description, raw);
    raw.orientation = description.orientation;
    const conversionSettings defaults;
    std::unique_ptr<ifInterpolator> interpolator(Create_Interpolator(defaults.interp));
    const outputWindow window = Resolve_Window(defaults.x, defaults.y, defaults.width, defaults.height,
                                               static_cast<int>(description.Raw_Width()),
                                               static_cast<int>(description.Raw_Height()), interpolator->Fringe());
    const turnedSize picture = Turned_Size(defaults.orient ? raw.orientation : 1, window.width, window.height);
    raw.pictureWidth = static_cast<uint32_t>(picture.width);
    raw.pictureHeight = static_cast<uint32_t>(picture.height);
    report.convertible = true;
    Leave_Child(0);
}

// The last line of what the child wrote (without its line feed).
std::string Last_Line(const std::string& text)
{
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n')
        trimmed.pop_back();
    const size_t start = trimmed.rfind('\n');
    return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

}  // namespace

conversionCheck Check_Conversion(const char* name)
{
    conversionCheck check;
    void* shared = mmap(nullptr, sizeof(childReport), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int lines[2];
    if (shared == MAP_FAILED || pipe2(lines, O_CLOEXEC) != 0) {
        const int error = errno;
        if (shared != MAP_FAILED)
            munmap(shared, sizeof(childReport));
        check.refusal = std::string("Cannot read '") + name + "': " + std::strerror(error);
        return check;
    }
    childReport* report = new (shared) childReport{false, rawFacts{}};

    // Nothing buffered may be written twice, by the child and by this process.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(lines[0]);
        const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nothing >= 0)
            dup2(nothing, STDOUT_FILENO);
        dup2(lines[1], STDERR_FILENO);
        close(lines[1]);
        // A failure ends the child at once, without the exit handlers of
        // the process it was copied from.
        Set_Fail_Hook(Leave_Refused);
        Describe_In_Child(name, *report);
    }
    close(lines[1]);
    // Read to the end before waiting: the child may write more than a
    // pipe holds (a warning per directory entry, say).
    std::string written;
    char block[4096];
    while (child > 0) {
        const ssize_t got = read(lines[0], block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        written.append(block, static_cast<size_t>(got));
        // Only the last line counts; the rest need not pile up.
        if (written.size() > 65536)
            written.erase(0, written.size() - 4096);
    }
    close(lines[0]);
    int status = 0;
    if (child < 0) {
        check.refusal = std::string("Cannot read '") + name + "': " + std::strerror(errno);
    } else {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && report->convertible) {
            check.convertible = true;
            check.raw = report->raw;
        } else if (WIFSIGNALED(status)) {
            check.refusal = std::string("Reading '") + name + "' was ended by signal " +
                std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
        } else {
            check.refusal = Last_Line(written);
            check.raw.width = report->raw.width;
            check.raw.height = report->raw.height;
        }
    }
    munmap(shared, sizeof(childReport));
    return check;
}
