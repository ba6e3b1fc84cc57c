#ifndef KELVO_DRIVER_SETTINGS_H
#define KELVO_DRIVER_SETTINGS_H

#include <ostream>
#include <vector>

#include "options/options.h"

// Marks a window setting that the command line left unset.
constexpr int UNSET_WINDOW_VALUE = -997;

// The run-time configuration, set by the command line.
extern int opt_width;
extern int opt_height;
extern int opt_x;
extern int opt_y;
extern const char* opt_interp;
extern double opt_scale;
extern bool opt_cc;
extern bool opt_gc;
extern bool opt_orient;  // turn the picture as the file's Orientation says
extern bool opt_hist;
extern const char* opt_histfile;
extern const char* opt_outfile;
extern bool opt_show;
extern bool opt_help;

// Appends the descriptors of the program's fourteen options, in the
// order of the settings summary.
void Create_Options_List(std::vector<options::optionInterface*>& list);

// The settings summary that --show and --help print.
void Show_Options(std::ostream& out);
void Show_Int_Option(std::ostream& out, int value, const char* unsetText);
void Show_Bool_Option(std::ostream& out, bool value);

#endif
