#!/usr/bin/env bash
# The format check over small trees: a file that differs from .clang-format
# fails the check, and the same file once formatted passes.
set -uo pipefail
check=${1:?usage: check_format_test.sh <check_format.sh> <.clang-format>}
style=${2:?usage: check_format_test.sh <check_format.sh> <.clang-format>}
command -v clang-format >/dev/null 2>&1 || { echo "skipped: clang-format is not installed"; exit 77; }
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/core"
cp "$style" "$tree/.clang-format"
printf 'int  f( int a ){return a+1;}\n' > "$tree/core/bad.cpp"
if bash "$check" "$tree" >/dev/null 2>&1; then
  echo "FAILED: a misformatted file passed"
  exit 1
fi
clang-format -i "$tree/core/bad.cpp"
if ! bash "$check" "$tree"; then
  echo "FAILED: a formatted file was reported"
  exit 1
fi
