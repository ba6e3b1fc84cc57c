#!/usr/bin/env bash
# Checks the installation and the Debian package of a release build.
#
#   .ci/package-check.sh BUILD_DIR
#
# Builds the .deb with cpack (left in BUILD_DIR), installs the build into a
# temporary prefix, and checks that exactly the program and its manual page
# are installed, that the program answers --help, that the manual page
# lints clean, and that the package holds the program and the compressed
# manual page.
set -euo pipefail

fail() {
    echo "package-check: FAIL: $*" >&2
    exit 1
}

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd) || fail "no build directory '$1'"
[ -f "$build/CMakeCache.txt" ] || fail "'$build' is not a configured build directory"
[ -f "$build/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in '$build'"

# --- Tools: mandoc, man-db, dpkg-dev, installed only when missing --------
missing=()
command -v mandoc >/dev/null || missing+=(mandoc)
command -v man >/dev/null || missing+=(man-db)
{ command -v dpkg-shlibdeps >/dev/null && command -v dpkg-deb >/dev/null; } || missing+=(dpkg-dev)
if [ ${#missing[@]} -gt 0 ]; then
    echo "package-check: installing ${missing[*]}"
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get install -y "${missing[@]}" ||
        { "${sudo[@]}" apt-get update && "${sudo[@]}" apt-get install -y "${missing[@]}"; }
    # Let the configuration see the new tools (dpkg-shlibdeps decides how
    # the package's dependencies are found).
    cmake "$build" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build"

# --- The package -----------------------------------------------------------
(cd "$build" && cpack -G DEB) | tee "$work/cpack.log"
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$work/cpack.log" | tail -n 1)
[ -n "$deb" ] && [ -f "$deb" ] || fail "cpack did not report a .deb"

# --- The installation ------------------------------------------------------
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix"

installed=$(cd "$prefix" && find . ! -type d | sort)
expected=$(printf '%s\n' ./bin/kelvo ./share/man/man1/kelvo.1)
[ "$installed" = "$expected" ] ||
    fail "installed files differ from the program and its manual page:"$'\n'"$installed"

help_status=0
help_out=$("$prefix/bin/kelvo" --help) || help_status=$?
[ "$help_status" -eq 0 ] || fail "kelvo --help exited with status $help_status"
case "$help_out" in
    "Usage: "*) ;;
    *) fail "kelvo --help does not begin with 'Usage: ':"$'\n'"$help_out" ;;
esac

# --- The manual page lints clean -------------------------------------------
page="$prefix/share/man/man1/kelvo.1"
lint_status=0
lint=$(mandoc -T lint -W warning "$page" 2>&1) || lint_status=$?
[ -z "$lint" ] && [ "$lint_status" -eq 0 ] ||
    fail "mandoc -T lint -W warning (status $lint_status):"$'\n'"$lint"
render_status=0
render=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || render_status=$?
[ -z "$render" ] && [ "$render_status" -eq 0 ] ||
    fail "man --warnings (status $render_status):"$'\n'"$render"

# --- The package's content ---------------------------------------------------
contents=$(dpkg-deb -c "$deb")
packaged=$(awk '$1 !~ /^d/ { print $NF }' <<<"$contents" | sort)
expected=$(printf '%s\n' ./usr/bin/kelvo ./usr/share/man/man1/kelvo.1.gz)
[ "$packaged" = "$expected" ] ||
    fail "$deb holds other files than usr/bin/kelvo and the manual page:"$'\n'"$contents"

[ "$(dpkg-deb -f "$deb" Package)" = kelvo ] || fail "package name is not kelvo"
[ "$(dpkg-deb -f "$deb" Section)" = graphics ] || fail "package section is not graphics"
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "package states no dependencies"
# The writers of TIFF and PNG pictures need these at run time.
for library in libtiff6 zlib1g liblcms2-2; do
    [[ "$depends" == *"$library"* ]] || fail "package does not depend on $library: $depends"
done

dpkg-deb -x "$deb" "$work/deb"
gzip -t "$work/deb/usr/share/man/man1/kelvo.1.gz" || fail "packaged manual page is not valid gzip"
gzip -dc "$work/deb/usr/share/man/man1/kelvo.1.gz" | cmp -s - "$page" ||
    fail "packaged manual page differs from the installed one"

echo "package-check: OK: $deb ($(dpkg-deb -f "$deb" Version), depends: $(dpkg-deb -f "$deb" Depends))"
