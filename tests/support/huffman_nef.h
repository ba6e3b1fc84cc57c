#ifndef KELVO_TESTS_SUPPORT_HUFFMAN_NEF_H
#define KELVO_TESTS_SUPPORT_HUFFMAN_NEF_H

// Huffman-coded NEF files for tests: the fixture writer's file, its strip
// replaced by the coded stream of the samples, Compression 34713, and a
// maker note (the embedded form) that holds the linearization table.

#include "tests/support/huffman_encoder.h"
#include "tests/support/maker_note_writer.h"
#include "tests/support/nef_writer.h"

#include <optional>
#include <string>
#include <vector>

struct huffmanNefPlan {
    // Size, byte order, pattern, preview and extra entries as for any NEF;
    // its samples are the stream values to encode (its layout is unused).
    nefFixture fixture;
    huffmanStreamPlan stream;
    // The linearization table's bytes; empty: a lossless table (46 30) of
    // the stream's seeds, in the maker note's order.
    std::string table;
    // The tag that holds it (0x0096, or 0x008c), and the maker note's
    // byte order and further entries (black level, white balance).
    uint16_t tableTag = 0x0096;
    tiffOrder noteOrder = tiffOrder::MM;
    std::vector<tiffEntryPlan> noteEntries;
    // When set, the maker note exactly as given (table or none, right or
    // wrong), in place of the one made of the four fields above.
    std::optional<makerNoteFixture> note;
};

// The file, open to changes. `values` receives the stream values as coded
// (the fixture's samples, unless the code could not reach some of them).
nefBuild Make_Huffman_NEF(const huffmanNefPlan& plan, std::vector<uint16_t>* values = nullptr);
std::string Build_Huffman_NEF(const huffmanNefPlan& plan, std::vector<uint16_t>* values = nullptr);

#endif
