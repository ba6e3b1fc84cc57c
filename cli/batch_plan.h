#ifndef KELVO_CLI_BATCH_PLAN_H
#define KELVO_CLI_BATCH_PLAN_H

#include <string>
#include <vector>

// The files of a run: every argument the option scanner left (all that is
// not an option, in the order given), each with the output names that
// --outfile and --histfile make from it.

struct plannedFile {
    std::string input;
    std::string outfile;
    std::string histfile;  // empty when no histogram is written
};

// The arguments after the program name, as the option scanner left them.
std::vector<std::string> Collect_Inputs(int argc, char** argv);

// Makes the output names of every input and checks them before anything
// is read or written, ending the run (status 2, one line) when a pattern
// holds an unknown % sequence, when several inputs would share a name
// because a pattern lacks %f ("Several input files need %f in --outfile",
// the same for --histfile when the histogram is written), when two inputs
// would write the same file ("Input files 'A' and 'B' would both be
// written to 'NAME'"), or when one input's output is another input
// ("Output file 'NAME' of 'A' is the input file 'B'"). An output that is
// its own input's file is left to the conversion of that file.
std::vector<plannedFile> Plan_Files(const std::vector<std::string>& inputs, const char* outfilePattern,
                                    bool writeHistogram, const char* histfilePattern);

// The file an output name will finally stand for, as far as the system
// can tell before it exists: the name itself with every symbolic link
// resolved when it exists, else its resolved folder and its last part,
// else the name as given. Two names with the same key are one file.
std::string Output_Key(const std::string& name);

#endif
