#ifndef KELVO_CLI_BATCH_CPUS_H
#define KELVO_CLI_BATCH_CPUS_H

#include <cstddef>
#include <vector>

// How a batch shares its CPUs among the files it converts at once. The
// batch's own worker count (affinity mask and control-group quota) is
// divided among them, never counted again by each: a quota is the whole
// group's, so children that each took it all would oversubscribe it.
// Each child keeps the batch's mask: one tied to CPUs of its own waits
// whenever anything else runs there, and the whole batch waits for it.

// The number of files converted at once: `jobs` (Auto_Jobs: kelvo's
// choice, one file per worker), at most the files and the workers, at
// least 1.
int Files_At_Once(int jobs, std::size_t files, int workers);

// The workers of `slots` files at once: slot s gets workers·(s+1)/slots -
// workers·s/slots of them, at least 1.
std::vector<int> Share_Workers(int workers, int slots);

#endif
