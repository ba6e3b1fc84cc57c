#ifndef KELVO_CLI_BATCH_RUN_H
#define KELVO_CLI_BATCH_RUN_H

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "cli/batch_plan.h"
#include "core/memory_guard.h"

// Converts several files, each in a child process of its own, several at
// once: a failure that ends a conversion (any message and exit of the
// single-file run) ends only that child, every file starts from the
// settings as the command line gave them, and its memory goes back to the
// system when it ends.
//
// Whatever the number at once, both streams carry what one file after
// another would give: each file's lines whole and in the order of the
// command line (the first file in that order still running is written as
// it goes, the others' lines wait for their turn; where both streams go
// to one file they interleave as that file's own run would interleave
// them), then the summary. A file is started only when its conversion
// fits beside those already running (see cli/batch_memory.h).

// The words of the summary line: "<verb> N of M <noun>".
struct batchSummary {
    const char* verb;
    const char* noun;
};
const batchSummary conversionSummary{"Converted", "files"};
const batchSummary previewSummary{"Extracted", "previews"};

// What the work on one file is given in its child.
struct batchShare {
    int workers;               // the threads it may use
    const memoryGuard& guard;  // its memory check, answered by the batch
};

using fileWork = std::function<void(const plannedFile& file, const batchShare& share)>;

struct batchOptions {
    int filesAtOnce = 1;
    int workers = 1;  // the batch's own, shared among the files at once
    // What the system has free, asked at each memory check.
    std::function<std::optional<uint64_t>()> freeMemory = System_Available_Memory;
    // A file whose picture goes to standard output writes it there itself:
    // it starts only once every file before it has ended.
    std::function<bool(const plannedFile&)> writesStandardOutput;
    batchSummary summary = conversionSummary;
};

// Runs work(file, share) in a child for each file, after the line "File
// 'NAME'" on `progress` (where the children's standard error lines are
// written too). A child that exits with status 0 has converted its file;
// any other end is a failure (a child ended by a signal other than an
// interruption gets a line saying so). Then writes "Converted N of M
// files" (or the summary's own words) and the failed inputs, one per line, and returns the run's
// status: 0 when every file was converted, 2 otherwise.
//
// SIGINT, SIGTERM or SIGHUP, received by this process or by a child, is
// passed on to every child running, so that each cleans up as a single
// run would; no further file is started, the lines of the files are
// written in order up to the first that did not finish (its lines as far
// as they go), and this process ends as that signal would end it. Each
// child starts with the signal handling this process had before the call.
int Run_Batch(const std::vector<plannedFile>& files, const fileWork& work, std::ostream& progress,
              const batchOptions& options);

#endif
