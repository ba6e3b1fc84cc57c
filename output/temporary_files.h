#ifndef KELVO_OUTPUT_TEMPORARY_FILES_H
#define KELVO_OUTPUT_TEMPORARY_FILES_H

#include <string>

// Temporary files that must not outlive the run. Their names are kept
// where a signal handler can reach them: SIGINT, SIGTERM and SIGHUP
// remove them and then end the process as the signal would have; an exit
// (a failure through Fail included) removes them too. Their owners
// remove or rename them on every other way.

// Keeps the name; false when no slot is free (the file is then only
// removed by its owner).
bool Register_Temporary(const std::string& path);

// Forgets the name (after it was renamed or removed).
void Forget_Temporary(const std::string& path);

// Removes every registered file and forgets it.
void Remove_Registered_Temporaries();

// Installs the handlers of SIGINT, SIGTERM and SIGHUP (a signal that the
// process ignores stays ignored) and ignores SIGPIPE, so that writing to a
// closed pipe is a write error like any other. The program calls it once,
// first thing; later calls change nothing. Harnesses with handlers of
// their own leave it out: their temporary files go with their owners.
void Install_Signal_Handling();

#endif
