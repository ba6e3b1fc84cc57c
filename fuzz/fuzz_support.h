#ifndef KELVO_FUZZ_FUZZ_SUPPORT_H
#define KELVO_FUZZ_FUZZ_SUPPORT_H

// Pieces the fuzz harnesses share. The program ends its run on every
// fatal condition; under a harness that exit would count as a finding,
// so the fail hook throws fuzzExit instead and the harness catches it.
// The program itself keeps its exit-on-error behaviour.

#include <cstddef>
#include <cstdint>

// Thrown by the fail hook in place of the exit with status `status`.
// Private to the harnesses: nothing in the program catches it.
struct fuzzExit {
    int status;
};

// Installs the throwing fail hook and sends std::cout and std::cerr to a
// null buffer (speed: the program flushes every line). Idempotent.
void Install_Fuzz_Hooks();

// The raw image size (width x height) that the bytes declare, read by the
// loader's first step (directories and layout, nothing large allocated);
// 0 when the file fails or is refused before its data would be read.
uint64_t Declared_Samples(const uint8_t* data, size_t size);

// A file name in the temporary directory unique to this process, ending
// in `suffix`; removed when the process ends.
const char* Scratch_File(const char* suffix);

#endif
