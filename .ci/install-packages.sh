#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the fuzz targets and
# the package check need, where this machine lacks them.
set -euo pipefail
# libtiff, zlib and lcms2 for the TIFF and PNG writers and their colour
# profiles; libpng, tiffinfo and pngcheck for the tests that read them back.
wanted=(cmake ninja-build g++ pkg-config libgtest-dev libbenchmark-dev clang clang-format libclang-rt-14-dev netpbm mandoc
    man-db dpkg-dev libtiff-dev zlib1g-dev liblcms2-dev libpng-dev libtiff-tools pngcheck)
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
