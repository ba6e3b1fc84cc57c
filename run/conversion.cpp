#include "run/conversion.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "core/fail.h"
#include "core/memory.h"
#include "interp/interp.h"
#include "nef/nefdata.h"
#include "output/histogram_writer.h"
#include "output/icc_profile.h"
#include "output/picture_writer.h"
#include "output/ppm_writer.h"
#include "output/standard_output.h"
#include "run/early_picture.h"
#include "run/input_file.h"
#include "run/memory_check.h"
#include "run/streaming_pass.h"
#include "run/tiling.h"
#include "run/window.h"
#include "run/workers.h"
#include "tone/color_tone.h"
#include "tone/reports.h"
#include "tone/space_matrix.h"

// The pixel array is left uninitialised, but its pages are touched once
// by all workers: the first touch of fresh memory (a page fault each) is
// slow, on one thread slower than the tiled interpolation itself. Leaving
// it to the tiles is as fast for the tiled interpolators, but the null and
// basic ones fill the image in one tile, on one thread.
fullImageData* Create_Full_Image(int width, int height, int workers)
{
    const size_t values = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    double* data = new (std::nothrow) double[values];
    if (data == nullptr)
        Fail_Out_Of_Memory(width, height);
    Parallel_For(values, workers, [data](int, std::size_t begin, std::size_t end) {
        const std::size_t valuesPerPage = 4096 / sizeof(double);  // the smallest page size in use
        for (std::size_t value = begin; value < end; value += valuesPerPage)
            data[value] = 0.0;
    });
    return new fullImageData{width, height, data};
}

void Write_Tone_Progress(const toneSteps& steps, std::ostream& progress, colourSpace space)
{
    if (steps.colorCorrect)
        progress << "Color correcting to " << Space_Definition(space).shortName << "..." << std::endl;
    if (steps.gamma)
        progress << "Applying gamma/scaling..." << std::endl;
    else if (steps.scale)
        progress << "Scaling..." << std::endl;
}

outputWindow Run_Conversion(std::istream& input, const conversionSettings& settings, const conversionOutputs& outputs,
                            int workers, const memoryGuard& guard)
{
    outputs.progress << "Reading NEF Data" << std::endl;
    const pictureFormat format = Resolve_Format(settings.format, outputs.imageFile);
    const int bits = settings.bits == 16 ? 16 : 8;
    // Today's picture, from its dithered bytes, as ever.
    const bool ditheredPPM = format == pictureFormat::ppm && bits == 8;
    const plannedConversion plan{settings.x, settings.y,      settings.width, settings.height, settings.interp,
                                 workers,    settings.orient, bits,           format};
    nefImagePtr raw(Load_NEF_Data(input, Conversion_Memory_Check(guard, plan), workers, settings.cc));
    if (std::ifstream* file = dynamic_cast<std::ifstream*>(&input))
        file->close();
    if (inputFile* file = dynamic_cast<inputFile*>(&input))
        file->Close();
    if (raw == nullptr)
        Exit_Failure();  // the loader has said why

    std::unique_ptr<ifInterpolator> interpolator(Create_Interpolator(settings.interp));
    if (interpolator == nullptr)
        Fail(std::string("Invalid interpolator '") + settings.interp + "'");

    const outputWindow window = Resolve_Window(settings.x, settings.y, settings.width, settings.height, raw->width,
                                               raw->height, interpolator->Fringe(), outputs.progress);

    // The body's matrix and the space's, multiplied once per file.
    const toneSteps steps = Tone_Steps(settings.cc, settings.gc, settings.scale,
                                       settings.cc ? Camera_To_Space(settings.space, raw->colour) : raw->colour);
    // The finished bytes are turned only as they are written: the window,
    // the reports and the histogram are those of the picture as stored.
    const int orientation = settings.orient ? raw->orientation : 1;
    // What a TIFF or PNG says besides its pixels.
    pictureTags tags;
    if (!ditheredPPM) {
        tags.make = raw->texts.make;
        tags.model = raw->texts.model;
        tags.dateTime = raw->texts.dateTime;
        // Pixels kelvo turned stand as stored; unturned ones say how to
        // turn them.
        tags.orientation = settings.orient ? 1 : raw->orientation;
        // The camera's own colours have no standard profile.
        if (settings.cc && format != pictureFormat::ppm)
            tags.profile = Picture_Profile(settings.space, settings.gc);
    }
    streamedImage image;
    image.bits = bits;
    image.bigEndian = format != pictureFormat::tiff;
    // PPM and TIFF pictures go to their hidden temporary files while the
    // rows come (and stop reading them before they are freed); a PNG
    // needs its rows whole for its pieces, and goes at its turn.
    const finishedPicture shape{window.width, window.height, bits, nullptr, nullptr, orientation};
    std::unique_ptr<earlyPicture> early;
    if (ditheredPPM)
        early = std::make_unique<earlyPicture>(outputs.imageFile, window.width, window.height, orientation, true);
    else if (format == pictureFormat::ppm)
        early = std::make_unique<earlyPicture>(outputs.imageFile, shape,
                                               PPM_Header(Turned_Width(shape), Turned_Height(shape), 65535), "PPM");
    else if (format == pictureFormat::tiff) {
        const std::vector<unsigned char> head = TIFF_Head(shape, tags);
        early = std::make_unique<earlyPicture>(outputs.imageFile, shape, std::string(head.begin(), head.end()), "TIFF");
    }
    if (early)
        image.slots = early->Slots();
    Stream_Window(*interpolator, settings.interp, *raw, window, steps, workers, outputs.progress, image,
                  [&early](const unsigned char* bytes, int rows) {
                      if (early)
                          early->Rows_Ready(bytes, rows);
                  });
    interpolator.reset();
    // What is left of the raw image and the picture's writing are done with
    // now, not after the reports: in a batch the files' turns to report
    // come one after another, and each waits for the one before.
    raw.reset();
    if (early)
        early->Complete();

    Write_Tone_Progress(steps, outputs.progress, settings.space);
    Print_Data_Range(image.minimum, image.maximum, outputs.report, outputs.progress, outputs.reportLabel);
    if (&outputs.report == &std::cout)
        Check_Standard_Output();
    Print_Histogram_Levels(image.counts, static_cast<std::size_t>(window.width) * window.height, outputs.progress);
    // Both images go to temporary files first; the names change only
    // once both are complete, so that a run that fails leaves no new file.
    outputFile histogram(outputs.histogramFile, "histogram");
    if (settings.hist)
        Write_Histogram(histogram, image.counts, window.width * window.height, outputs.progress);
    if (early && early->Finish(outputs.progress)) {
        early->Commit();
    } else {
        outputFile picture(outputs.imageFile, "output file", true);
        const finishedPicture finished{image.width, image.height, bits, image.bytes, image.samples, orientation};
        Write_Picture(picture, format, finished, tags, workers, outputs.progress);
        picture.Commit();
    }
    histogram.Commit();
    return window;
}
