/*
 * Lets a test run the program under a user whom file permissions bind. A forked probe reports
 * whether the switch to nobody works, a second function makes the switch for good, and a copy of
 * the program in a folder open to everyone gives that user something to execute. The switch can't
 * be taken back, so both happen in a child process.
 */
#include "tests/support/other_user.h"

#include <filesystem>
#include <grp.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#ifndef KELVO_BINARY
#define KELVO_BINARY "kelvo"
#endif

namespace fs = std::filesystem;

namespace {

// The uid goes last: clearing the groups and setting the gid need the privilege that setuid gives
// away.
bool Give_Up_To_Nobody() { return setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0; }

}  // namespace

bool Can_Become_Nobody()
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    // _exit skips the exit handlers and stream buffers inherited from the parent, which would
    // otherwise run or be written twice.
    if (child == 0)
        _exit(Give_Up_To_Nobody() && getuid() == nobody && geteuid() == nobody ? 0 : 1);
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Become_Nobody_If_Superuser()
{
    if (geteuid() == 0 && !Give_Up_To_Nobody())
        _exit(126);
}

reachableCopy::reachableCopy()
{
    std::string pattern = "/tmp/kelvo-reachable-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed under /tmp");
    path = pattern;
    program = path + "/kelvo";
    // mkdtemp makes the folder 0700, which would keep nobody out.
    fs::permissions(path, fs::perms(0755), fs::perm_options::replace);
    fs::copy_file(KELVO_BINARY, program);
    fs::permissions(program, fs::perms(0755), fs::perm_options::replace);
}

reachableCopy::~reachableCopy()
{
    // Folders a case left closed are opened again, so that they can go.
    std::error_code ignored;
    for (fs::recursive_directory_iterator entry(path, ignored), end; !ignored && entry != end; entry.increment(ignored))
        if (entry->is_directory(ignored) && !entry->is_symlink(ignored))
            fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
}
