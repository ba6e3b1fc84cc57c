#ifndef KELVO_DRIVER_OUTPUT_FILE_H
#define KELVO_DRIVER_OUTPUT_FILE_H

#include <fstream>

// The output images are opened, written and closed the same way; only
// the words that name the file in a failure differ ("output file",
// "histogram").

// Opens fileName for writing in binary mode, created or truncated, or
// ends the run with "Unable to open <kind> '<name>': <system's text>".
void Open_Output_File(std::ofstream& file, const char* fileName, const char* kind);

// Closes the file and ends the run with "Unable to write <kind> '<name>':
// <system's text>" when a write or the close failed, so that a full disk
// never passes for a written image.
void Close_Output_File(std::ofstream& file, const char* fileName, const char* kind);

#endif
