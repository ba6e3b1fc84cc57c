#ifndef KELVO_NEF_BODY_COLOUR_H
#define KELVO_NEF_BODY_COLOUR_H

#include "core/colour_matrix.h"
#include "nef/body_colour_table.h"

#include <string>

// Which colour matrix a file gets, from its Model (the text Read_Model
// gives; empty when there is none).
struct bodyColour {
    colourMatrix matrix = D1_Family_Matrix;
    // A Model is there but matches no body: the file keeps the D1
    // family's matrix, and the warning of No_Colour_Matrix_Warning is due.
    bool warn = false;
    std::string model;  // the Model without trailing spaces and NULs
};

// The body's row for a Model: trailing spaces and NULs dropped, then a
// leading "NIKON " (in any letter case), compared with the body names in
// any letter case. None for a Model that is empty once trimmed or holds a
// byte outside printable ASCII (which counts as no Model).
const bodyColourRow* Find_Body_Colour(const std::string& model);

// The matrix of a file: the D1 family's for the D1 family (decided first,
// as for the white balance), for no Model and for a Model of no row
// (with the warning); the body's own otherwise.
bodyColour Body_Colour(const std::string& model, bool d1Family);

// "WARNING: no colour matrix for 'MODEL', colours are approximate".
std::string No_Colour_Matrix_Warning(const std::string& model);

#endif
