#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), generates their seeds and runs each target
# for a while, KELVO_FUZZ_SECONDS (default 60) each, on a scratch copy of
# the seeds. Any finding (crash, sanitizer report, leak, timeout, memory
# beyond the limit) fails the run; its input stays in
# build/fuzz/artifacts/<target>/ to be added to fuzz/crashers/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${KELVO_FUZZ_SECONDS:-60}"

# The build also writes the seeds (target fuzz_seeds).
cmake --preset fuzz
cmake --build --preset fuzz

build=build/fuzz/fuzz
artifacts=build/fuzz/artifacts
damaged=../shared/corpus/damaged
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# target:seed folder
for pair in nef_loader:nef options:options conversion:conversion huffman:huffman; do
  target="${pair%%:*}"
  seeds="${pair##*:}"
  corpus="$scratch/$target"
  mkdir -p "$corpus" "$artifacts/$target"
  cp -R "$build/seeds/$seeds/." "$corpus/"
  # Past findings start every run, too.
  find "fuzz/crashers/$target" -type f ! -name '.*' -exec cp {} "$corpus/" \;
  dict=fuzz/tiff.dict
  if [ -f "fuzz/$target.dict" ]; then
    dict="fuzz/$target.dict"
  fi
  extra=()
  if [ "$target" = nef_loader ] && [ -d "$damaged" ]; then
    extra+=("$damaged")  # read only: new inputs go to the first folder
  fi
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/fuzz_$target" \
      -max_total_time="$seconds" -rss_limit_mb=2560 -timeout=10 \
      -dict="$dict" -print_final_stats=1 \
      -artifact_prefix="$artifacts/$target/" \
      "$corpus" "${extra[@]}"; then
    echo "fuzz_$target found a fault; its input is in $artifacts/$target/" >&2
    exit 1
  fi
done
echo "Fuzzing found nothing"
