#ifndef KELVO_CORE_CPU_FEATURES_H
#define KELVO_CORE_CPU_FEATURES_H

// Whether the processor runs the AVX-512 instructions the wide paths use
// (the foundation, double and quad words, vector lengths, bytes and
// words), asked once.
bool Cpu_Has_Avx512();

#endif
