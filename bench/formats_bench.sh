#!/bin/bash
# The picture formats against the default 8-bit PPM on the same generated
# 6-megapixel NEF (3008 x 2000), default conversion on all the CPUs this
# script may use, in a folder on a memory file system:
#
#   kelvo --outfile=k.ppm big.nef                  (the reference)
#   kelvo --bits=16 --outfile=k16.ppm big.nef
#   kelvo --outfile=k.tif big.nef, --bits=16 --outfile=k16.tif big.nef
#   kelvo --outfile=k.png big.nef, --bits=16 --outfile=k16.png big.nef
#
# The six commands alternate run by run; the script prints each one's
# median wall time, its ratio to the 8-bit PPM's, the bound the notes
# hold it to, and the size of the file it wrote.
#
# Usage: formats_bench.sh [KELVO [MAKE_SAMPLE]]
#   KELVO        the kelvo binary (default: build/bench/kelvo)
#   MAKE_SAMPLE  the sample generator (default: build/bench/tools/kelvo_make_sample)
# Environment: RUNS (runs of each command, default 21).

set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
kelvo=$(realpath "${1:-$here/build/bench/kelvo}")
make_sample=$(realpath "${2:-$here/build/bench/tools/kelvo_make_sample}")
runs=${RUNS:-21}
for tool in "$kelvo" "$make_sample"; do
    if [ ! -x "$tool" ]; then
        echo "formats_bench.sh: $tool is missing (build the bench preset first)" >&2
        exit 2
    fi
done

base=/dev/shm
[ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/kelvo-formats.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$make_sample" big.nef 3008 2000 "NIKON CORPORATION" "NIKON D1H" >/dev/null

# name, bound (times the 8-bit PPM; - for the reference), options
cases=(
    "ppm8 - --outfile=k.ppm"
    "ppm16 1.3 --bits=16 --outfile=k16.ppm"
    "tiff8 - --outfile=k.tif"
    "tiff16 1.3 --bits=16 --outfile=k16.tif"
    "png8 2 --outfile=k.png"
    "png16 3 --bits=16 --outfile=k16.png"
)

median()
{
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

rm -f ./*.times
for entry in "${cases[@]}"; do
    read -r name _ options <<<"$entry"
    # shellcheck disable=SC2086
    "$kelvo" $options big.nef >/dev/null 2>&1  # cached files and programs
done
for _ in $(seq "$runs"); do
    for entry in "${cases[@]}"; do
        read -r name _ options <<<"$entry"
        start=$EPOCHREALTIME
        # shellcheck disable=SC2086
        "$kelvo" $options big.nef >/dev/null 2>&1
        end=$EPOCHREALTIME
        awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }' >>"$name.times"
    done
done

reference=$(median <ppm8.times)
echo "3008 x 2000 NEF in $work, all CPUs ($(nproc)), medians of $runs alternated runs"
for entry in "${cases[@]}"; do
    read -r name bound options <<<"$entry"
    file=${options##*--outfile=}
    t=$(median <"$name.times")
    printf '%-7s %.3f s  ratio %.2f  (bound %s)  %10d bytes\n' "$name" "$t" \
        "$(awk -v t="$t" -v r="$reference" 'BEGIN { print t / r }')" "$bound" "$(stat -c %s "$file")"
done
