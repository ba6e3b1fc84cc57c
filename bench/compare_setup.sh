# Sourced by the comparison scripts (compare_dcraw.sh, compare_rcd.sh):
# reads their two arguments and the environment, checks the tools, and
# generates the 6-megapixel NEF big.nef (3008 x 2000, Make "NIKON
# CORPORATION", Model "NIKON D1H", so that dcraw takes it as that
# camera's file) in the working folder, which it enters.
#
# Arguments: [KELVO [MAKE_SAMPLE]], defaults build/bench/kelvo and
# build/bench/tools/kelvo_make_sample. Environment: RUNS (default 11),
# CPU (of the one-core runs, default the last one allowed), WORK (the
# folder, default a new one under /dev/shm, removed at the end).
# Sets: kelvo, make_sample, runs, dcraw (empty without it), allowed, cpu,
# work; and the helpers time_once, median and largest.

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

here=$(cd "$(dirname "$0")/.." && pwd)
kelvo=$(realpath "${1:-$here/build/bench/kelvo}")
make_sample=$(realpath "${2:-$here/build/bench/tools/kelvo_make_sample}")
runs=${RUNS:-11}
for tool in "$kelvo" "$make_sample" /usr/bin/time; do
    if [ ! -x "$tool" ]; then
        echo "$(basename "$0"): $tool is missing (build the bench preset first)" >&2
        exit 2
    fi
done
dcraw=$(command -v dcraw || true)

allowed=$(taskset -pc $$ | sed 's/.*: //')
last=${allowed##*[,-]}
cpu=${CPU:-$last}

if [ -n "${WORK:-}" ]; then
    work=$WORK
    mkdir -p "$work"
else
    base=/dev/shm
    [ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
    work=$(mktemp -d "$base/kelvo-compare.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
cd "$work"
"$make_sample" big.nef 3008 2000 "NIKON CORPORATION" "NIKON D1H"
