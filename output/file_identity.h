#ifndef KELVO_OUTPUT_FILE_IDENTITY_H
#define KELVO_OUTPUT_FILE_IDENTITY_H

#include <optional>
#include <string>
#include <sys/types.h>

// Which file a name stands for, through symbolic links: the questions
// kelvo asks before it reads, so that it never writes over its input.

struct fileIdentity {
    dev_t device;
    ino_t inode;
};

bool operator==(const fileIdentity& a, const fileIdentity& b);

// The file a name or a descriptor refers to; none when it does not exist
// or cannot be looked at.
std::optional<fileIdentity> Identity_Of(const std::string& name);
std::optional<fileIdentity> Identity_Of_Descriptor(int fd);

// The name a name finally stands for: its symbolic links followed one by
// one (a relative link from the directory that holds it), the last one
// possibly naming a file that does not exist yet. The name itself when a
// link cannot be read or the links loop.
std::string Link_Target(const std::string& name);

// The directory part of a name ("." when there is none) and the rest.
std::string Directory_Of(const std::string& name);
std::string Base_Of(const std::string& name);

// True for "-" and for a name that is the same file as standard output:
// the picture then goes to standard output.
bool Is_Standard_Output(const std::string& name);

// True when the picture's name (standard output for "-") and the
// histogram's stand for one file, existing or still to be made (the same
// directory and the same last name after the links).
bool Same_Output_File(const std::string& imageFile, const std::string& histogramFile);

// Ends the run before anything is read when an output is the input
// ("Output file 'NAME' is the input file") or when the picture and the
// histogram are one file ("Output files 'NAME' and 'NAME' are the same
// file"). histogramFile is null when no histogram is written.
void Check_Output_Names(const fileIdentity& input, const char* imageFile, const char* histogramFile);

#endif
