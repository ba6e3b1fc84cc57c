#ifndef KELVO_OUTPUT_RENAME_RIGHTS_H
#define KELVO_OUTPUT_RENAME_RIGHTS_H

#include <string>
#include <sys/stat.h>

// Whether this process may rename a new file over the existing file at
// target, whose status is given, once it may write the directory: in a
// directory with the sticky bit (such as /tmp) only the file's owner, the
// directory's owner or a process with CAP_FOWNER may; elsewhere anyone.
// False where the directory cannot be looked at or the capabilities
// cannot be read: writing in place is the answer that cannot fail later.
bool May_Rename_Over(const std::string& target, const struct stat& file);

#endif
