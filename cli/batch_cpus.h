#ifndef KELVO_CLI_BATCH_CPUS_H
#define KELVO_CLI_BATCH_CPUS_H

#include <cstddef>
#include <vector>

// How a batch shares its CPUs among the files it converts at once. The
// batch's own worker count (affinity mask and control-group quota) is
// divided among them, never counted again by each: a quota is the whole
// group's, so children that each took it all would oversubscribe it.

// What one file of a batch may use.
struct cpuShare {
    std::vector<int> cpus;  // CPUs of its own; empty: those of the batch
    int workers = 1;
};

// The CPUs of the calling thread's affinity mask, in increasing order
// (empty when it cannot be read).
std::vector<int> Affinity_Cpus();

// The number of files converted at once: `jobs` (Auto_Jobs: kelvo's
// choice, one file per worker), at most the files and the workers, at
// least 1.
int Files_At_Once(int jobs, std::size_t files, int workers);

// The shares of `slots` files at once: slot s gets workers·(s+1)/slots -
// workers·s/slots workers (at least 1) and, where the mask holds at least
// one CPU per slot, a run of the mask's CPUs of its own cut the same way.
std::vector<cpuShare> Share_Cpus(const std::vector<int>& mask, int workers, int slots);

// Several slots' shares taken by one file (as the batch drains and slots
// are no longer needed): their CPUs and workers together.
cpuShare Joined_Share(const std::vector<cpuShare>& shares, const std::vector<int>& slots);

#endif
