#ifndef KELVO_OUTPUT_JSON_TEXT_H
#define KELVO_OUTPUT_JSON_TEXT_H

#include <string>

// Pieces of JSON text and of the plain text that shows the same facts.

// A JSON string of any bytes: between double quotes, with quotes,
// backslashes and control characters escaped (\", \\, \n, \t, \u001f,
// ...), well-formed UTF-8 kept as it is and every other byte as \u00XX
// (its value as a code point), so that the result is always valid JSON.
std::string Json_String(const std::string& bytes);

// A finite number in the fewest significant digits that read back as the
// same double (0.004, 5.6, 1e-05), a whole number below 10^15 in all its
// digits (2, 1000). Not for infinities or NaN, which JSON cannot hold.
std::string Shortest_Number(double value);

// A text on one line: control characters (and DEL) as \xNN, everything
// else as it is.
std::string One_Line_Text(const std::string& bytes);

#endif
