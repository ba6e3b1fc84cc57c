#!/usr/bin/env bash
# Converts a small sample scene and checks that netpbm reads the output
# files (the picture at 8 and at 16 bits) and sees the sizes kelvo must
# write: the 64 x 48 raw image gives a 60 x 44 picture (two sites of
# margin on every side), and the histogram is always 256 x 200 with
# maxval 99.
#   netpbm_check.sh KELVO MAKE_SAMPLE PAMFILE
set -euo pipefail
kelvo=$1 make_sample=$2 pamfile=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$make_sample" sample.nef 64 48
"$kelvo" --hist=yes sample.nef > /dev/null 2>&1
ppm=$("$pamfile" nef.ppm)
pgm=$("$pamfile" histo.pgm)
echo "$ppm"
echo "$pgm"
[[ "$ppm" == *"PPM raw, 60 by 44"*"maxval 255"* ]] || { echo "unexpected PPM: $ppm"; exit 1; }
[[ "$pgm" == *"PGM raw, 256 by 200"*"maxval 99"* ]] || { echo "unexpected PGM: $pgm"; exit 1; }
# The 16-bit picture is netpbm's own form of two bytes a sample.
"$kelvo" --bits=16 --outfile=deep.ppm sample.nef > /dev/null 2>&1
deep=$("$pamfile" deep.ppm)
echo "$deep"
[[ "$deep" == *"PPM raw, 60 by 44"*"maxval 65535"* ]] || { echo "unexpected 16-bit PPM: $deep"; exit 1; }
