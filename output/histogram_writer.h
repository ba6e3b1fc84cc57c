#ifndef KELVO_OUTPUT_HISTOGRAM_WRITER_H
#define KELVO_OUTPUT_HISTOGRAM_WRITER_H

#include <iostream>

#include "output/output_file.h"

// Draws the counts of the 256 luminance bins as a 256 x 200 bar chart and
// writes it as a binary PGM file, after the line "Writing histogram
// (<file>)" on the progress stream. Ends the run (status 2) when the file
// cannot be opened or written.
void Write_Histogram(const char* fileName, const int counts[256], int pixelCount, std::ostream& progress = std::cerr);

// The same into an output file that the caller commits once the picture
// is written too.
void Write_Histogram(outputFile& histogram, const int counts[256], int pixelCount, std::ostream& progress);

#endif
