#ifndef KELVO_OUTPUT_STANDARD_OUTPUT_H
#define KELVO_OUTPUT_STANDARD_OUTPUT_H

// Writes out what standard output holds and ends the run with "Error
// writing standard output: <system's text>" when that, or any write to it
// before, failed: a lost line is a failure, not a success.
void Check_Standard_Output();

// Where this process's standard output is carried to the real one by
// another (a file of a batch converted beside others), the check asks
// that process: the relay returns the system's error number of the first
// failed write of what this process wrote, 0 when all went out.
using Standard_Output_Relay = int (*)();
void Relay_Standard_Output(Standard_Output_Relay relay);

#endif
