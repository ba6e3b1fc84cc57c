#ifndef KELVO_CLI_INFO_REPORT_H
#define KELVO_CLI_INFO_REPORT_H

#include "nef/file_facts.h"
#include "run/conversion_check.h"

#include <ostream>
#include <string>

// The description of one file that --info writes, in its two forms: text,
// a block of "Key: value" lines beginning with "File: NAME", and JSON, one
// object on one line. Absent facts are left out of both; the facts of a
// conversion only appear for a file kelvo can convert, but for the raw
// size, known wherever the reading got as far as the raw directory.

void Write_Text_Facts(std::ostream& out, const std::string& name, const fileFacts& facts, const conversionCheck& check);
void Write_Json_Facts(std::ostream& out, const std::string& name, const fileFacts& facts, const conversionCheck& check);

// The object of a file that is no readable TIFF: its name and the message.
void Write_Json_Error(std::ostream& out, const std::string& name, const std::string& message);

// How the layout reads in words, e.g. "Huffman-coded, lossless, 14 bits".
std::string Layout_Words(const rawFacts& raw);

// An exposure time as photographers write it: 1/250 s for 10/2500, 2.5 s
// for 5/2; a fraction that is no whole part of a second stays as stored.
std::string Exposure_Text(const storedRatio& ratio);

// The colour-filter pattern as four letters, row by row ("RGGB").
std::string Pattern_Letters(const rawFacts& raw);

#endif
