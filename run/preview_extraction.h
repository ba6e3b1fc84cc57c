#ifndef KELVO_RUN_PREVIEW_EXTRACTION_H
#define KELVO_RUN_PREVIEW_EXTRACTION_H

#include "nef/preview_search.h"

#include <string>

// --preview for one file: its largest embedded preview (nef/preview_search.h)
// written as it stands, a JPEG as its own bytes and an RGB image as a
// binary PPM, through a temporary file renamed in the end (or to standard
// output for "-"), as a picture is.

// The name a preview gets without --outfile: preview.jpg, or preview.ppm
// for an RGB image.
const char* Default_Preview_Name(previewKind kind);

// What precedes the preview's own bytes in the file written: nothing for
// a JPEG, the PPM header ("P6", the size, 255) for an RGB image.
std::string Preview_Header(const preview& found);

// Opens the named input, finds its largest preview and writes it to
// `outfile`, or to its default name when `outfile` is empty. Ends the run
// (status 2) with "No embedded preview in 'NAME'" when it has none, and
// as a picture's writing does when the output cannot be written or is the
// input.
void Extract_Preview(const std::string& inputName, const std::string& outfile);

#endif
