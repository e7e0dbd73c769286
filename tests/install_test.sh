#!/bin/sh
# Installs the build into a temporary prefix and uses it the way a consumer
# does: checks the installed tree (SONAMEs, headers, manual page, gbrtool's
# RUNPATH), builds examples/host against it with CMake (find_package) and
# with pkg-config (its Makefile), runs both builds on examples/demo.gbr and
# checks what they print against the installed gbrtool.
#
#   install_test.sh SOURCE_DIR BUILD_DIR CMAKE C_COMPILER GENERATOR MAKE_PROGRAM [C_FLAGS]
#
# C_FLAGS go to the compiler and linker of both example builds (the
# sanitizer build passes its -fsanitize flags). Works from any folder.
set -eu

if [ $# -lt 6 ]; then
  echo "usage: $0 SOURCE_DIR BUILD_DIR CMAKE C_COMPILER GENERATOR MAKE_PROGRAM [C_FLAGS]" >&2
  exit 2
fi
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
cmake=$3
cc=$4
generator=$5
make_program=$6
flags=${7:-}
demo=$src/examples/demo.gbr

tmp=$(mktemp -d "${TMPDIR:-/tmp}/gerberfilter-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
# Nothing from the caller's environment chooses a library for us.
unset GBRTOOL_FILTER LD_LIBRARY_PATH LD_PRELOAD PKG_CONFIG_PATH || true

# The installed gbrtool. Under AddressSanitizer its dlopen runs inside the
# sanitizer's interceptor, whose RUNPATH (none) the loader then uses instead
# of the tool's; there the tool is told where the installed filter is, and
# the lookup through the RUNPATH is proved by the plain build's run.
case "$flags" in *-fsanitize=*) sanitized=1 ;; *) sanitized=0 ;; esac
installed_gbrtool() {
  if [ "$sanitized" = 1 ]; then
    GBRTOOL_FILTER=$libdir/libgerberfilter.so.1 "$prefix/bin/gbrtool" "$@"
  else
    "$prefix/bin/gbrtool" "$@"
  fi
}

fail() {
  echo "install_test: $*" >&2
  exit 1
}
# Runs a command with its output in a log that is shown when it fails.
quietly() {
  log=$tmp/log.txt
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    fail "failed: $*"
  fi
}

# ---- The installed tree -------------------------------------------------------
quietly "$cmake" --install "$build" --prefix "$prefix"

filter=$(find "$prefix" -name libgerberfilter.so.1)
[ -n "$filter" ] || fail "no libgerberfilter.so.1 under $prefix"
libdir=$(dirname "$filter")
for library in gerberfilter hostkernel vectorengine; do
  [ -e "$libdir/lib$library.so" ] || fail "lib$library.so (the link for -l$library) missing"
  readelf -d "$libdir/lib$library.so.1" | grep -q "SONAME.*\[lib$library\.so\.1\]" ||
    fail "lib$library.so.1 does not carry the SONAME lib$library.so.1"
done

# Exactly the host interface, under its own name and under the in-tree name.
headers=$(cd "$prefix/include/gerberfilter" && find . -type f | sort | tr '\n' ' ')
expected="./filter.h ./host/filter.h ./host/kernel.h ./host/records.h ./host/status.h ./host/vector.h ./host/window.h ./kernel.h ./records.h ./status.h ./vector.h ./window.h "
[ "$headers" = "$expected" ] || fail "installed headers: $headers"
[ -z "$(find "$prefix/include" -path "$prefix/include/gerberfilter" -prune -o -type f -print)" ] ||
  fail "files installed under include/ outside include/gerberfilter"

# The manual page names every command and option that --help names.
manual=$prefix/share/man/man1/gbrtool.1
grep -q '^\.TH GBRTOOL 1 ' "$manual" || fail "no manual page at $manual"
installed_gbrtool --help >"$tmp/help.txt" 2>&1 || { cat "$tmp/help.txt" >&2; fail "the installed gbrtool does not run"; }
for term in $(sed -n 's/^  \([a-z-][a-z-]*\).*/\1/p' "$tmp/help.txt"); do
  roff=$(printf '%s' "$term" | sed 's/-/\\\\-/g')
  grep -q "fB$roff\\\\fR" "$manual" || fail "the manual page lacks '$term'"
done
[ -f "$prefix/share/doc/gerberfilter/README.md" ] || fail "README.md not installed"

# gbrtool finds the installed filter through its RUNPATH, nothing else.
dynamic=$(readelf -d "$prefix/bin/gbrtool")
printf '%s\n' "$dynamic" | grep -q 'R[UN]*PATH.*\$ORIGIN/' || fail "gbrtool has no \$ORIGIN-relative RUNPATH"
if printf '%s\n' "$dynamic" | grep -F -q "$build"; then fail "the installed gbrtool points into the build tree"; fi
export LD_DEBUG=libs
installed_gbrtool info "$demo" >"$tmp/info.txt" 2>"$tmp/loader.txt" ||
  { cat "$tmp/info.txt" "$tmp/loader.txt" >&2; fail "installed gbrtool info failed"; }
unset LD_DEBUG
grep -q '^usable: yes$' "$tmp/info.txt" || fail "gbrtool info: $(cat "$tmp/info.txt")"
if grep -q 'calling init:' "$tmp/loader.txt"; then
  grep -q "calling init: $prefix/.*libgerberfilter\.so" "$tmp/loader.txt" ||
    fail "gbrtool did not load the installed filter: $(grep 'init:.*gerberfilter' "$tmp/loader.txt")"
fi

# ---- The embedding example, built both ways ---------------------------------------
quietly "$cmake" -S "$src/examples/host" -B "$tmp/with-cmake" -G "$generator" \
  -DCMAKE_MAKE_PROGRAM="$make_program" -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
quietly "$cmake" --build "$tmp/with-cmake"

mkdir "$tmp/with-pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
if command -v make >/dev/null 2>&1; then
  quietly make -C "$tmp/with-pkg-config" -f "$src/examples/host/Makefile" CC="$cc" CFLAGS="-O2 $flags" LDFLAGS="$flags"
else
  # The Makefile's single line.
  quietly sh -c "cd '$tmp/with-pkg-config' && '$cc' -std=c11 -Wall -Wextra -Wpedantic -Wshadow -Werror $flags \
    '$src/examples/host/host.c' \$(pkg-config --cflags --libs gerberfilter) -o gerber-host \
    -Wl,-rpath,\$(pkg-config --variable=libdir gerberfilter) \
    -DGERBERFILTER_FILTER_LIBRARY=\"\\\"\$(pkg-config --variable=filterlibrary gerberfilter)\\\"\""
fi

installed_gbrtool dump --summary --host-semantics "$demo" >"$tmp/summary.txt" || fail "installed gbrtool dump failed"
clear=$(installed_gbrtool dump --host-semantics "$demo" | grep -c '"pen_color": 0,' || true)

for way in with-cmake with-pkg-config; do
  out=$tmp/$way/output.txt
  (cd "$tmp/$way" && ./gerber-host "$demo" saved.gbr) >"$out" 2>"$tmp/$way/errors.txt" ||
    { cat "$out" "$tmp/$way/errors.txt" >&2; fail "$way: gerber-host failed"; }
  grep -q "^filter: $prefix/.*libgerberfilter\.so\.1$" "$out" || fail "$way: not the installed filter: $(head -1 "$out")"
  grep -q '^info: usable Gerber (format 169, 24 bits per pixel' "$out" || fail "$way: fltInfo line missing"
  # The walk counts what gbrtool dump counts.
  sed -n 's/^objects //p' "$out" | grep -v '^clear ' >"$tmp/$way/summary.txt"
  cmp -s "$tmp/summary.txt" "$tmp/$way/summary.txt" ||
    { diff "$tmp/summary.txt" "$tmp/$way/summary.txt" >&2; fail "$way: object summary differs from gbrtool dump"; }
  grep -q "^objects clear $clear\$" "$out" || fail "$way: clear objects: expected $clear"
  # Every row arrived, top line first, and the picture is not blank.
  lit=$(sed -n 's/^bitmap: 400 x 300 pixels, 300 rows top line first, checksum [0-9a-f]*, \([0-9]*\) pixels lit, resolution 96 x 96$/\1/p' "$out")
  [ -n "$lit" ] && [ "$lit" -gt 0 ] && [ "$lit" -lt 120000 ] || fail "$way: bitmap line: $(grep '^bitmap' "$out")"
  grep -q '^kernel: 0 live blocks, 0 open files$' "$out" || fail "$way: $(grep '^kernel' "$out")"
  # The saved drawing is usable Gerber again.
  installed_gbrtool info "$tmp/$way/saved.gbr" >/dev/null || fail "$way: the saved file is not usable Gerber"
done
# Both builds are the same program: the same output but for the filter's
# spelling of its path, the same saved file.
sed 1d "$tmp/with-cmake/output.txt" >"$tmp/a.txt"
sed 1d "$tmp/with-pkg-config/output.txt" >"$tmp/b.txt"
cmp -s "$tmp/a.txt" "$tmp/b.txt" || { diff "$tmp/a.txt" "$tmp/b.txt" >&2; fail "the two builds print differently"; }
cmp -s "$tmp/with-cmake/saved.gbr" "$tmp/with-pkg-config/saved.gbr" || fail "the two builds saved different files"
echo "install_test: ok ($prefix)"
