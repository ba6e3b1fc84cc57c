#!/bin/bash
# The sharpest interpolator's cost on the generated 6-megapixel NEF of
# compare_dcraw.sh (3008 x 2000, Make "NIKON CORPORATION", Model "NIKON
# D1H"), in a folder on a memory file system: four whole default
# conversions, run in turn, on all the CPUs this script may use and then
# on one of them (taskset):
#
#   kelvo --interp=gradlumin     kelvo --interp=rcd
#   dcraw -q 3 (AHD)             dcraw -q 2 (PPG, its default)
#
# It prints the median wall time and the largest peak resident set
# (/usr/bin/time) of each, and the ratios the sixth interpolator is held
# to: rcd / gradlumin on all CPUs, rcd / dcraw -q 3 on one, and rcd's peak
# memory against dcraw -q 2's. Without dcraw only kelvo's figures are
# printed.
#
# Usage: compare_rcd.sh [KELVO [MAKE_SAMPLE]]
#   KELVO        the kelvo binary (default: build/bench/kelvo)
#   MAKE_SAMPLE  the sample generator (default: build/bench/tools/kelvo_make_sample)
# Environment: RUNS (runs of each command per setting, default 11),
#   CPU (the CPU of the one-core runs, default the last one allowed),
#   WORK (the folder, default a new one under /dev/shm).

set -euo pipefail

# shellcheck source=compare_setup.sh
source "$(dirname "$0")/compare_setup.sh"

names=(gradlumin rcd)
commands=("$kelvo --interp=gradlumin --outfile=g.ppm big.nef" "$kelvo --interp=rcd --outfile=r.ppm big.nef")
if [ -n "$dcraw" ]; then
    names+=(ahd ppg)
    commands+=("$dcraw -q 3 big.nef" "$dcraw -q 2 big.nef")
fi

# $@: a prefix for every command (empty or taskset). Sets time_NAME and
# memory_NAME (MiB).
measure()
{
    local k
    for k in "${!names[@]}"; do
        rm -f "${names[$k]}.times"
        # shellcheck disable=SC2086
        "$@" ${commands[$k]} >/dev/null 2>&1  # once first, so that everything is cached
    done
    for _ in $(seq "$runs"); do
        for k in "${!names[@]}"; do
            # shellcheck disable=SC2086
            time_once "${names[$k]}.times" "$@" ${commands[$k]}
        done
    done
    for k in "${!names[@]}"; do
        printf -v "time_${names[$k]}" '%s' "$(cut -d' ' -f1 "${names[$k]}.times" | median)"
        printf -v "memory_${names[$k]}" '%s' \
            "$(cut -d' ' -f2 "${names[$k]}.times" | largest | awk '{ printf "%.1f", $1 / 1024 }')"
    done
}

report()
{
    local label=$1 name
    printf '%s:\n' "$label"
    for name in "${names[@]}"; do
        local t="time_$name" m="memory_$name"
        printf '  %-10s %.3f s  %6.1f MiB\n' "$name" "${!t}" "${!m}"
    done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "3008 x 2000 NEF in $work, medians of $runs runs in turn"
measure
report "all CPUs ($allowed)"
echo "  rcd / gradlumin: $(ratio "$time_rcd" "$time_gradlumin") (at most 2)"
if [ -n "$dcraw" ]; then
    echo "  peak memory rcd / dcraw -q 2: $(ratio "$memory_rcd" "$memory_ppg") (at most 1)"
fi
measure taskset -c "$cpu"
report "one CPU ($cpu)"
if [ -n "$dcraw" ]; then
    echo "  rcd / dcraw -q 3: $(ratio "$time_rcd" "$time_ahd") (at most 0.6)"
    echo "  peak memory rcd / dcraw -q 2: $(ratio "$memory_rcd" "$memory_ppg") (at most 1)"
fi
