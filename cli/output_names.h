#ifndef KELVO_CLI_OUTPUT_NAMES_H
#define KELVO_CLI_OUTPUT_NAMES_H

#include <string>
#include <vector>

// Output names made from the input file's name: in --outfile and
// --histfile, %f stands for the input's name without its folder and its
// last extension (shots/DSC_0001.NEF gives DSC_0001), %d for its folder
// (shots, or . when it has none) and %% for one %. Any other % sequence
// is an error.

// The folder and the stem of an input file's name, taken from the text
// alone (nothing is looked up): trailing slashes are dropped, the folder
// is everything before the last slash (. without one, / for the root),
// and the stem is the rest without its last extension, a dot that is not
// the first character and what follows it (.profile keeps its dot).
std::string Input_Folder(const std::string& inputName);
std::string Input_Stem(const std::string& inputName);

// A name pattern, read once: pieces of literal text, the stem and the
// folder, in their order.
class outputNamePattern {
public:
    // Reads the pattern given to the option (its long name, without the
    // dashes); ends the run naming the option and the sequence when the
    // pattern holds a % sequence other than %f, %d and %%.
    outputNamePattern(const std::string& pattern, const char* optionName);

    // Whether %f appears: only then can several inputs get names of their own.
    bool Uses_Stem() const { return usesStem; }

    // The name for one input file.
    std::string Expand(const std::string& inputName) const;

private:
    enum class pieceKind { text, stem, folder };
    struct piece {
        pieceKind kind;
        std::string text;
    };
    std::vector<piece> pieces;
    bool usesStem = false;
};

#endif
