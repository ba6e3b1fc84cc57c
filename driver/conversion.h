#ifndef KELVO_DRIVER_CONVERSION_H
#define KELVO_DRIVER_CONVERSION_H

#include <fstream>

#include "core/imagedata.h"

// The conversion run: from the opened NEF input file to the written
// output files. Never returns: the process ends with status 0 or 2.
[[noreturn]] void Run_Conversion(std::ifstream& input);

// The full image of a window, uninitialised but with its pages touched
// once by the workers; ends the run when it cannot be had.
fullImageData* Create_Full_Image(int width, int height, int workers);

// sRGB correction, then gamma with the scale or the scale alone, as the
// settings ask, each with its progress line.
void Post_Process(fullImageData& image, int workers);

#endif
