#ifndef KELVO_RUN_CONVERSION_H
#define KELVO_RUN_CONVERSION_H

#include <iostream>

#include "core/colour_space.h"
#include "core/imagedata.h"
#include "core/memory_guard.h"
#include "output/picture_format.h"
#include "run/window.h"
#include "tone/color_tone.h"

// What a conversion is asked to do: the window (UNSET_WINDOW_VALUE where
// not given), the interpolator by name, the tone steps, whether the
// picture is turned as the camera was held, and whether the histogram
// image is written. The defaults are the program's.
struct conversionSettings {
    int x = UNSET_WINDOW_VALUE;
    int y = UNSET_WINDOW_VALUE;
    int width = UNSET_WINDOW_VALUE;
    int height = UNSET_WINDOW_VALUE;
    const char* interp = "gradlumin";
    double scale = 1.6;
    bool cc = true;
    bool gc = true;
    bool orient = true;  // turn the picture as the file's Orientation says
    bool hist = false;
    colourSpace space = colourSpace::sRGB;  // with cc: the primaries the picture is written in
    int bits = 8;                           // per channel: 8 (dithered) or 16
    pictureFormat format = pictureFormat::byName;
};

// Where a conversion run writes. The program passes standard output and
// standard error and the file names of its settings; a harness may pass
// its own. The loader's messages and every fatal line go to standard
// error through Fail.
struct conversionOutputs {
    std::ostream& report;    // the data range
    std::ostream& progress;  // progress lines and warnings
    const char* imageFile;
    const char* histogramFile;  // written when the settings ask for it
    // When set, the range line begins with it and ": ", so that the lines
    // of a run on several files tell their files apart.
    const char* reportLabel = nullptr;
};

// The conversion run with the settings: loads the NEF file from input
// (a file stream is closed once it has been read), interpolates the
// window, post-processes, reports and writes the output files, then
// returns the window it resolved, having released what it made. Every failure ends the run
// through Fail (status 2). The stages share their work among `workers`
// threads; nothing written depends on their number. Before the raw image
// is allocated, the memory the whole run will hold is put to the guard;
// a run that does not fit ends with "Not enough memory for a WxH image".
outputWindow Run_Conversion(std::istream& input, const conversionSettings& settings, const conversionOutputs& outputs,
                            int workers, const memoryGuard& guard = memoryGuard::For_This_Process());

// The full image of a window, uninitialised but with its pages touched
// once by the workers; ends the run when it cannot be had.
fullImageData* Create_Full_Image(int width, int height, int workers);

// The progress lines of the steps ("Color correcting to sRGB..." or to
// the space's name, then "Applying gamma/scaling..." or "Scaling...").
void Write_Tone_Progress(const toneSteps& steps, std::ostream& progress, colourSpace space = colourSpace::sRGB);

#endif
