#!/usr/bin/env bash
# Fails when a library source includes a header of a layer above its own.
# The layers, lowest first; a folder may include its own headers and
# those of the folders listed for it:
#
#   core/                     nothing
#   tiff/, decompress/        core/
#   nef/                      core/, tiff/, decompress/
#   interp/                   core/
#   output/                   core/
#   tone/                     core/, output/
#   run/                      core/ to interp/, output/, tone/
#   cli/                      everything
#   options/ (beside them)    core/
#
# tests/, bench/, fuzz/ and tools/ may include everything.
#
# Usage: check_layers.sh <source root>. Prints one line per upward
# include ("file:line: <folder>/ may not include <header>") and exits 1
# if there is any, 0 otherwise.
set -euo pipefail

root=${1:?usage: check_layers.sh <source root>}

declare -A allowed=(
  [core]="core"
  [tiff]="core tiff"
  [decompress]="core decompress"
  [nef]="core tiff decompress nef"
  [interp]="core interp"
  [output]="core output"
  [tone]="core output tone"
  [run]="core tiff decompress nef interp output tone run"
  [cli]="core tiff decompress nef interp output tone run cli options"
  [options]="core options"
)

status=0
for layer in core tiff decompress nef interp output tone run cli options; do
  [ -d "$root/$layer" ] || continue
  while IFS= read -r -d '' file; do
    line=0
    while IFS= read -r text; do
      line=$((line + 1))
      [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"/]+)/([^\"]+)\" ]] || continue
      folder=${BASH_REMATCH[1]}
      if [[ " ${allowed[$layer]} " != *" $folder "* ]]; then
        echo "${file#"$root"/}:$line: $layer/ may not include $folder/${BASH_REMATCH[2]}"
        status=1
      fi
    done < "$file"
  done < <(find "$root/$layer" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
done
exit $status
