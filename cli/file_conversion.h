#ifndef KELVO_CLI_FILE_CONVERSION_H
#define KELVO_CLI_FILE_CONVERSION_H

#include "cli/batch_plan.h"
#include "core/memory_guard.h"
#include "run/conversion.h"

// The ordinary run on one file, under the output names made for it, on
// `workers` threads and with that memory check; with several files the
// range line begins with the input's name. Nothing is read before the
// outputs are known not to be the input. With the picture on standard
// output, the range goes to standard error.
void Convert_File(const conversionSettings& settings, const plannedFile& file, bool oneOfSeveral, int workers,
                  const memoryGuard& guard);

#endif
