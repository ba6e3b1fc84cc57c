#ifndef KELVO_OUTPUT_DITHER_DISPATCH_H
#define KELVO_OUTPUT_DITHER_DISPATCH_H

#include <vector>

#include "output/dither_kernels.h"

// The one place that knows which dithering kernel a processor takes.

struct namedDitherKernel {
    const char* name;
    ditherKernel rows;
};

// The kernels of this build that this processor can run, fastest first;
// the scalar kernel is always among them, last.
std::vector<namedDitherKernel> Usable_Dither_Kernels();

// The fastest usable kernel, chosen once from the processor.
ditherKernel Fastest_Dither_Kernel();

#endif
