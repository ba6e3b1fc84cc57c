#ifndef KELVO_CLI_BATCH_RUN_H
#define KELVO_CLI_BATCH_RUN_H

#include <functional>
#include <ostream>
#include <vector>

#include "cli/batch_plan.h"

// Converts several files one after another, each in a child process of
// its own: a failure that ends a conversion (any message and exit of the
// single-file run) ends only that child, every file starts from the
// settings as the command line gave them, and memory is returned to the
// system after each file. One file at a time, with all the workers each:
// the output streams keep each file's lines together and in order, and the
// memory check of each conversion sees the memory it will actually have.

// The words of the summary line: "<verb> N of M <noun>".
struct batchSummary {
    const char* verb;
    const char* noun;
};
const batchSummary conversionSummary{"Converted", "files"};
const batchSummary previewSummary{"Extracted", "previews"};

// Runs convert(file) in a child for each file in turn, after the line
// "File 'NAME'" on `progress`. A child that exits with status 0 has
// converted its file; any other end is a failure (a child ended by a
// signal other than an interruption gets a line saying so). Then writes
// "Converted N of M files" (or the summary's own words) and the failed inputs, one per line, and
// returns the run's status: 0 when every file was converted, 2 otherwise.
//
// SIGINT, SIGTERM or SIGHUP, received by this process or by the child,
// ends the run once the current child has ended (the signal is passed on
// to it, so that it cleans up as a single run would): no further file is
// started and this process ends as that signal would end it. The child
// starts with the signal handling this process had before the call.
int Run_Batch(const std::vector<plannedFile>& files, const std::function<void(const plannedFile&)>& convert,
              std::ostream& progress, const batchSummary& summary = conversionSummary);

#endif
