#ifndef KELVO_CLI_DESCRIBE_FILES_H
#define KELVO_CLI_DESCRIBE_FILES_H

#include <ostream>
#include <string>
#include <vector>

// --info: describes each file, in text or JSON (cli/info_report.h), and
// converts nothing. A file that is no readable TIFF (it cannot be opened,
// or its header or first directory cannot be read) gets the message a
// conversion would give on `errors` and, in JSON, an object naming it
// with that message as "error". Text blocks are parted by an empty line.
// Returns 0 when every file was a readable TIFF, 2 otherwise.
int Describe_Files(const std::vector<std::string>& inputs, bool json, std::ostream& out, std::ostream& errors);

#endif
