#!/usr/bin/env bash
# The layer check over small trees: upward includes are reported one line
# each with status 1, and a tree that only includes downwards passes.
set -uo pipefail
check=${1:?usage: check_layers_test.sh <check_layers.sh>}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

expect() {  # name, expected status, expected output
  local output status
  output=$(bash "$check" "$tree" 2>&1)
  status=$?
  if [ "$status" != "$2" ] || [ "$output" != "$3" ]; then
    echo "FAILED: $1: status $status, output:"
    echo "$output"
    echo "expected status $2, output:"
    echo "$3"
    failures=$((failures + 1))
  fi
}

mkdir -p "$tree"/{core,tiff,decompress,nef,interp,output,tone,run,cli,options,tests}
printf '#include <vector>\n#include "core/fail.h"\n' > "$tree/core/memory.h"
printf '#include "core/fail.h"\n#include "tiff/ifd.h"\n' > "$tree/tiff/ifd.cpp"
printf '#include "core/fail.h"\n' > "$tree/decompress/packed.cpp"
printf '#include "tiff/ifd.h"\n#include "decompress/packed.h"\n' > "$tree/nef/nefdata.cpp"
printf '#include "core/imagedata.h"\n' > "$tree/interp/interp.h"
printf '#include "core/fail.h"\n' > "$tree/output/output_file.cpp"
printf '#include "core/imagedata.h"\n#include "output/dither_kernels.h"\n' > "$tree/tone/gamma_reports.cpp"
printf '#include "nef/nefdata.h"\n#include "interp/interp.h"\n#include "output/ppm_writer.h"\n#include "tone/color_tone.h"\n' > "$tree/run/conversion.cpp"
printf '#include "run/conversion.h"\n#include "options/options.h"\n' > "$tree/cli/main.cpp"
printf '#include "core/fail.h"\n' > "$tree/options/options.cpp"
printf '#include "cli/settings.h"\n' > "$tree/tests/conversion_test.cpp"
expect "downward includes" 0 ""

printf '#include "core/fail.h"\n\n  #  include "cli/settings.h"\n' > "$tree/interp/interp.h"
printf '#include "nef/nefdata.h"\n' > "$tree/decompress/packed.cpp"
printf '#include "tiff/ifd.h"\n' > "$tree/core/memory.h"
printf '#include "decompress/packed.h"\n' > "$tree/tiff/ifd.cpp"
printf '#include "interp/interp.h"\n' > "$tree/nef/nefdata.cpp"
printf '#include "tone/color_tone.h"\n' > "$tree/output/output_file.cpp"
printf '#include "run/window.h"\n' > "$tree/tone/gamma_reports.cpp"
printf '#include "cli/settings.h"\n#include "options/options.h"\n' > "$tree/run/conversion.cpp"
printf '#include "cli/settings.h"\n' > "$tree/options/options.cpp"
expect "upward includes" 1 "core/memory.h:1: core/ may not include tiff/ifd.h
tiff/ifd.cpp:1: tiff/ may not include decompress/packed.h
decompress/packed.cpp:1: decompress/ may not include nef/nefdata.h
nef/nefdata.cpp:1: nef/ may not include interp/interp.h
interp/interp.h:3: interp/ may not include cli/settings.h
output/output_file.cpp:1: output/ may not include tone/color_tone.h
tone/gamma_reports.cpp:1: tone/ may not include run/window.h
run/conversion.cpp:1: run/ may not include cli/settings.h
run/conversion.cpp:2: run/ may not include options/options.h
options/options.cpp:1: options/ may not include cli/settings.h"

[ "$failures" = 0 ]
