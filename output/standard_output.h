#ifndef KELVO_OUTPUT_STANDARD_OUTPUT_H
#define KELVO_OUTPUT_STANDARD_OUTPUT_H

// Writes out what standard output holds and ends the run with "Error
// writing standard output: <system's text>" when that, or any write to it
// before, failed: a lost line is a failure, not a success.
void Check_Standard_Output();

#endif
