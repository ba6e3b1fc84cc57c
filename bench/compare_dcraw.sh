#!/bin/bash
# kelvo against dcraw's fastest interpolation on the same generated
# 6-megapixel NEF (3008 x 2000, Make "NIKON CORPORATION", Model "NIKON
# D1H", so that dcraw takes it as that camera's file), in a folder on a
# memory file system:
#
#   kelvo --outfile=k.ppm big.nef     against     dcraw -q 2 big.nef
#
# (dcraw writes big.ppm beside the input). The two commands alternate,
# on all the CPUs this script may use and then on one of them (taskset),
# and the script prints the median wall time of each, the ratio kelvo /
# dcraw and the largest peak resident set (/usr/bin/time) of each.
# Without dcraw only kelvo's figures are printed.
#
# Usage: compare_dcraw.sh [KELVO [MAKE_SAMPLE]]
#   KELVO        the kelvo binary (default: build/bench/kelvo)
#   MAKE_SAMPLE  the sample generator (default: build/bench/tools/kelvo_make_sample)
# Environment: RUNS (runs of each command per setting, default 11),
#   CPU (the CPU of the one-core runs, default the last one allowed),
#   WORK (the folder, default a new one under /dev/shm).

set -euo pipefail

# shellcheck source=compare_setup.sh
source "$(dirname "$0")/compare_setup.sh"

# One timed run: appends "seconds peak_kilobytes" to the file $1.
time_once()
{
    local out=$1
    shift
    local start end
    start=$EPOCHREALTIME
    /usr/bin/time -f %M -o mem.txt "$@" >/dev/null 2>&1
    end=$EPOCHREALTIME
    echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') $(cat mem.txt)" >>"$out"
}

median()
{
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

largest() { sort -n | tail -1; }

# $1: label, the rest: a prefix for both commands (empty or taskset).
compare()
{
    local label=$1
    shift
    rm -f k.times d.times
    # One run of each first, so that the file and the programs are cached.
    "$@" "$kelvo" --outfile=k.ppm big.nef >/dev/null 2>&1
    [ -z "$dcraw" ] || "$@" "$dcraw" -q 2 big.nef >/dev/null 2>&1
    for _ in $(seq "$runs"); do
        time_once k.times "$@" "$kelvo" --outfile=k.ppm big.nef
        [ -z "$dcraw" ] || time_once d.times "$@" "$dcraw" -q 2 big.nef
    done
    local kt km
    kt=$(cut -d' ' -f1 k.times | median)
    km=$(cut -d' ' -f2 k.times | largest)
    printf '%-24s kelvo %.3f s' "$label" "$kt"
    if [ -n "$dcraw" ]; then
        local dt dm
        dt=$(cut -d' ' -f1 d.times | median)
        dm=$(cut -d' ' -f2 d.times | largest)
        printf '   dcraw -q 2 %.3f s   ratio %.2f' "$dt" "$(awk -v k="$kt" -v d="$dt" 'BEGIN { print k / d }')"
        printf '   peak memory kelvo %.1f MiB, dcraw %.1f MiB\n' "$(awk -v m="$km" 'BEGIN { print m / 1024 }')" \
            "$(awk -v m="$dm" 'BEGIN { print m / 1024 }')"
    else
        printf '   peak memory %.1f MiB (dcraw not installed)\n' "$(awk -v m="$km" 'BEGIN { print m / 1024 }')"
    fi
}

echo "3008 x 2000 NEF in $work, medians of $runs alternated runs"
compare "all CPUs ($allowed)"
compare "one CPU ($cpu)" taskset -c "$cpu"
