/*
 * Decides whether a rename may replace a file, asking the kernel for capabilities only when the
 * directory's mode and the owners have not settled it.
 */
#include "output/rename_rights.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "output/file_identity.h"

namespace {

// CAP_FOWNER in the effective set: it lets a process replace any file.
bool Owns_Every_File()
{
    // Pid 0 means the calling thread; version 3 spreads the capability bits over two 32-bit sets,
    // hence the index and mask below.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, sets) != 0)
        return false;
    return (sets[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

}  // namespace

bool May_Rename_Over(const std::string& target, const struct stat& file)
{
    struct stat directory { };
    if (stat(Directory_Of(target).c_str(), &directory) != 0)
        return false;
    if ((directory.st_mode & S_ISVTX) == 0)
        return true;
    const uid_t user = geteuid();
    return file.st_uid == user || directory.st_uid == user || Owns_Every_File();
}
