#!/usr/bin/env bash
# Every C++ source and header of the tree is formatted as .clang-format
# says. Exits 77 (skipped) where clang-format is not installed.
set -uo pipefail
root=${1:?usage: check_format.sh <source tree>}
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null 2>&1; then
  echo "skipped: $format is not installed"
  exit 77
fi
cd "$root" || exit 2
mapfile -d '' files < <(find core tiff decompress nef interp tone output run options cli tests bench fuzz tools \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null | sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "no sources found under $root"
  exit 2
fi
if ! "$format" --dry-run --Werror "${files[@]}"; then
  echo "these files differ from .clang-format; run: clang-format -i on them"
  exit 1
fi
