#!/bin/sh
# Graphics mode on long pages under Xvfb: the time from starting the program
# until the window shows the page's first text, and how long a key ("g",
# the address box) takes to be served right after, while the rest of the
# page is laid out; five runs each, medians.  Dillo's first screen beside
# it when Dillo is installed.  $1 is the build directory.
set -e
BUILD=${1:-build}
cmake --build "$BUILD" --target zivra bench_window_first_screen >/dev/null
command -v Xvfb >/dev/null || { echo "window first screen: Xvfb is missing"; exit 0; }
work=$(mktemp -d)
build=$(cd "$BUILD" && pwd)
. "$(dirname "$0")/timing.inc"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
n=0
until [ -s "$work/display" ]; do
    n=$((n + 1))
    [ $n -lt 3000 ] || { echo "window first screen: Xvfb did not start" >&2; exit 1; }
    sleep 0.01
done
export DISPLAY=":$(cat "$work/display")"
for page in /usr/share/doc/nodejs/api/all.html /usr/share/doc/bash/bashref.html; do
    [ -f "$page" ] || continue
    name=$(basename "$page")
    for i in 1 2 3 4 5; do
        run=$(mktemp -d "$work/run.XXXXXX")
        mkdir -m 700 "$run/.zivra"
        HOME=$run XDG_RUNTIME_DIR=$run LANG=C.UTF-8 "$build/bench_window_first_screen" --key \
            "$build/zivra" -g "file://$page" | tr '\n' ' '
        echo
    done >"$work/times"
    z=$(cut -d' ' -f1 "$work/times" | median)
    k=$(cut -d' ' -f2 "$work/times" | median)
    echo "$name: zivra first screen ${z} ms, a key served ${k} ms after it"
    if command -v dillo >/dev/null; then
        d=$(for i in 1 2 3 4 5; do
            run=$(mktemp -d "$work/run.XXXXXX")
            HOME=$run "$build/bench_window_first_screen" dillo "$page"
        done | median)
        echo "  dillo first screen ${d} ms (zivra/dillo = $(awk "BEGIN { printf \"%.2f\", $z / ($d ? $d : 1) }"))"
    fi
done
