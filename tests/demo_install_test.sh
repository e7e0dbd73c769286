#!/bin/sh
# Builds the project the way scripts/demo does (scripts/setup --demo: no
# tests, no benchmarks, the gbrtool target alone) in a fresh tree, installs
# that tree into a temporary prefix and runs what it installed: a build
# tree that produced gbrtool installs, manual page and all.
#
#   demo_install_test.sh SOURCE_DIR CMAKE C_COMPILER CXX_COMPILER GENERATOR MAKE_PROGRAM
set -eu

if [ $# -lt 6 ]; then
  echo "usage: $0 SOURCE_DIR CMAKE C_COMPILER CXX_COMPILER GENERATOR MAKE_PROGRAM" >&2
  exit 2
fi
src=$(cd "$1" && pwd)
cmake=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/gerberfilter-demo-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
unset GBRTOOL_FILTER LD_LIBRARY_PATH LD_PRELOAD || true

fail() {
  echo "demo_install_test: $*" >&2
  exit 1
}
quietly() {
  if ! "$@" >"$tmp/log.txt" 2>&1; then
    cat "$tmp/log.txt" >&2
    fail "failed: $*"
  fi
}

# The demo's configuration and its single target (see scripts/setup).
grep -q -- '-DGBR_TESTS=OFF -DGBR_BENCH=OFF' "$src/scripts/setup" ||
  fail "scripts/setup --demo no longer configures as this test does"
grep -q 'cmake --build build --target gbrtool$' "$src/scripts/setup" ||
  fail "scripts/setup --demo no longer builds the gbrtool target alone"
# Unoptimised, which installs the same files in half the time.
quietly "$cmake" -S "$src" -B "$tmp/build" -G "$5" -DCMAKE_MAKE_PROGRAM="$6" -DCMAKE_C_COMPILER="$3" \
  -DCMAKE_CXX_COMPILER="$4" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGBR_TESTS=OFF -DGBR_BENCH=OFF \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0
quietly "$cmake" --build "$tmp/build" --target gbrtool -j 4

quietly "$cmake" --install "$tmp/build" --prefix "$tmp/prefix"
manual=$tmp/prefix/share/man/man1/gbrtool.1
grep -q '^\.TH GBRTOOL 1 ' "$manual" || fail "no manual page at $manual"
"$tmp/prefix/bin/gbrtool" info "$src/examples/demo.gbr" >"$tmp/info.txt" 2>&1 ||
  { cat "$tmp/info.txt" >&2; fail "the installed gbrtool does not run"; }
grep -q '^usable: yes$' "$tmp/info.txt" || fail "gbrtool info: $(cat "$tmp/info.txt")"
echo "demo_install_test: ok"
