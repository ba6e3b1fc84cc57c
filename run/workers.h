#ifndef KELVO_RUN_WORKERS_H
#define KELVO_RUN_WORKERS_H

#include "core/parallel.h"

// The threads of a run. Every stage that uses them splits its work so that
// the results, and the order of everything it prints, do not depend on the
// number of workers.

// The number of workers a run uses: one per CPU the process may run on
// (its affinity mask, limited by a CPU quota of its control group), at
// least 1.
int Worker_Count();

#endif
