#ifndef KELVO_DRIVER_CONVERSION_H
#define KELVO_DRIVER_CONVERSION_H

#include <fstream>

// The conversion run: from the opened NEF input file to the written
// output files. Never returns: the process ends with status 0 or 2.
[[noreturn]] void Run_Conversion(std::ifstream& input);

#endif
