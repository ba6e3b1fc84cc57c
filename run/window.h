#ifndef KELVO_RUN_WINDOW_H
#define KELVO_RUN_WINDOW_H

#include <iostream>

// Marks a window setting that the command line left unset.
constexpr int UNSET_WINDOW_VALUE = -997;

// Output coordinates are raw coordinates less this offset: output (x, y)
// is raw site (x + 6, y + 6), whichever the interpolator.
constexpr int Output_Origin_In_Raw = 6;

// The output window in output coordinates.
struct outputWindow {
    int startX;
    int startY;
    int width;
    int height;
};

// Resolves the window settings (UNSET_WINDOW_VALUE where not given)
// against a raw image of rawWidth x rawHeight and the interpolator's
// fringe: unset values take the largest window, out-of-range starts and
// sizes are clipped with a warning on the progress stream, and a window that cannot exist ends
// the run. The window widened by the fringe lies inside the raw image.
outputWindow Resolve_Window(int startX, int startY, int width, int height, int rawWidth, int rawHeight, int fringe,
                            std::ostream& progress = std::cerr);

// The window Resolve_Window will give, found without a message: for the
// memory a conversion will need before it has read its raw image. A
// window that cannot exist, where Resolve_Window ends the run, is 0 x 0.
outputWindow Foreseen_Window(int startX, int startY, int width, int height, int rawWidth, int rawHeight, int fringe);

#endif
