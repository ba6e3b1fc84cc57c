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
# The batch mode (MODE=batch) converts a card instead: 30 such files
# (12-bit packed) and 15 files of 24 megapixels (6048 x 4032, 14-bit
# Huffman lossless, Model "NIKON D3X"), each set with one command of kelvo
# against dcraw run once per file, one process per CPU:
#
#   kelvo --outfile=out/%f.ppm set/*.nef   against
#   ls set/*.nef | xargs -P <CPUs> -n 1 dcraw -q 2
#
# alternated, on all the CPUs the script may use and on the first two of
# them (both sides under taskset, xargs -P 2), with the median wall time,
# the median CPU time per file (user and system, of every process) and
# the ratio kelvo / dcraw.
#
# Usage: compare_dcraw.sh [KELVO [MAKE_SAMPLE]]
#   KELVO        the kelvo binary (default: build/bench/kelvo)
#   MAKE_SAMPLE  the sample generator (default: build/bench/tools/kelvo_make_sample)
# Environment: RUNS (runs of each command per setting, default 11),
#   CPU (the CPU of the one-core runs, default the last one allowed),
#   WORK (the folder, default a new one under /dev/shm),
#   MODE (single, the default, or batch),
#   JOBS (batch mode: a --jobs value for kelvo, default none: auto).

set -euo pipefail

# shellcheck source=compare_setup.sh
source "$(dirname "$0")/compare_setup.sh"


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

# One timed batch: appends "seconds cpu_seconds" to the file $1.
time_batch()
{
    local out=$1
    shift
    local start end
    start=$EPOCHREALTIME
    /usr/bin/time -f "%U %S" -o cpu.txt "$@" >/dev/null 2>&1
    end=$EPOCHREALTIME
    echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') $(awk '{ print $1 + $2 }' cpu.txt)" >>"$out"
}

# The dcraw side of a batch, one process per CPU, each file once: the
# command after a prefix (empty or taskset), with the set's folder and
# the processes.
dcraw_batch=(sh -c 'ls "$1"/*.nef | xargs -P "$2" -n 1 "$3" -q 2' dcraw_batch)

# $1: label, $2: the set's folder, $3: its files, $4: processes for
# xargs, the rest: a prefix for both commands (empty or taskset).
compare_batch()
{
    local label=$1 set=$2 files=$3 processes=$4
    shift 4
    local jobs=()
    [ -z "${JOBS:-}" ] || jobs=("--jobs=$JOBS")
    rm -f k.times d.times
    mkdir -p out
    "$@" "$kelvo" "${jobs[@]}" --outfile=out/%f.ppm "$set"/*.nef >/dev/null 2>&1
    [ -z "$dcraw" ] || "$@" "${dcraw_batch[@]}" "$set" "$processes" "$dcraw"
    for _ in $(seq "$runs"); do
        time_batch k.times "$@" "$kelvo" "${jobs[@]}" --outfile=out/%f.ppm "$set"/*.nef
        [ -z "$dcraw" ] || time_batch d.times "$@" "${dcraw_batch[@]}" "$set" "$processes" "$dcraw"
    done
    local kt kc
    kt=$(cut -d' ' -f1 k.times | median)
    kc=$(cut -d' ' -f2 k.times | median)
    printf '%-34s kelvo %.3f s (CPU %.0f ms a file)' "$label" "$kt" "$(awk -v c="$kc" -v n="$files" 'BEGIN { print c * 1000 / n }')"
    if [ -n "$dcraw" ]; then
        local dt dc
        dt=$(cut -d' ' -f1 d.times | median)
        dc=$(cut -d' ' -f2 d.times | median)
        printf '   dcraw %.3f s (CPU %.0f ms a file)   ratio %.2f\n' "$dt" \
            "$(awk -v c="$dc" -v n="$files" 'BEGIN { print c * 1000 / n }')" "$(awk -v k="$kt" -v d="$dt" 'BEGIN { print k / d }')"
    else
        printf '   (dcraw not installed)\n'
    fi
}

if [ "${MODE:-single}" = batch ]; then
    mkdir -p six huffman
    "$make_sample" six/in01.nef 3008 2000 "NIKON CORPORATION" "NIKON D1H"
    for i in $(seq -w 2 30); do cp six/in01.nef "six/in$i.nef"; done
    "$make_sample" huffman/in01.nef 6048 4032 "NIKON CORPORATION" "NIKON D3X" huffman14
    for i in $(seq -w 2 15); do cp huffman/in01.nef "huffman/in$i.nef"; done
    cpus=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | awk -F- '{ n += NF == 2 ? $2 - $1 + 1 : 1 } END { print n }')
    first_two=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | awk -F- '{ for (c = $1; c <= (NF == 2 ? $2 : $1); ++c) print c }' | head -2 | paste -sd,)
    echo "batches in $work, medians of $runs alternated runs${JOBS:+, kelvo --jobs=$JOBS}"
    compare_batch "30 x 6 MP, $cpus CPUs" six 30 "$cpus"
    compare_batch "15 x 24 MP Huffman, $cpus CPUs" huffman 15 "$cpus"
    compare_batch "30 x 6 MP, CPUs $first_two" six 30 2 taskset -c "$first_two"
    compare_batch "15 x 24 MP Huffman, CPUs $first_two" huffman 15 2 taskset -c "$first_two"
    exit 0
fi

echo "3008 x 2000 NEF in $work, medians of $runs alternated runs"
compare "all CPUs ($allowed)"
compare "one CPU ($cpu)" taskset -c "$cpu"
