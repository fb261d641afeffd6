#!/bin/sh
# Speed of code-page conversion: 10 MB of Latin-1 to UTF-8 and back.
# $1 is the build directory.
set -e
BUILD=${1:-build}
cmake --build "$BUILD" --target bench_charsets >/dev/null
"$BUILD/bench_charsets"
