#!/bin/sh
# "-dump" of large pages: zivra against w3m and lynx on a generated
# tag-soup page (nested tables, forms, entities), on the Bash manual and on
# the Node.js API page, five runs each; medians and the ratio to zivra, and
# zivra's peak memory under a UTF-8 and a C locale.  Then zivra alone on a
# generated page of 16 MB, its peak memory against the goal of 160 MB.
# $1 is the build directory; BENCH_BYTES sets the first page's size and
# BENCH_BIG_BYTES the second's (0 leaves it out).
set -e
BUILD=${1:-build}
cmake --build "$BUILD" --target zivra >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The generator lives beside the repository, in ../shared/bench; from a git
# worktree elsewhere, beside the main checkout.  BENCH_GENERATOR names it
# outright.
generator=${BENCH_GENERATOR:-}
if [ -z "$generator" ]; then
    for dir in "$(dirname "$0")/../.." \
        "$(git -C "$(dirname "$0")" rev-parse --path-format=absolute --git-common-dir 2>/dev/null)/../.."; do
        if [ -f "$dir/shared/bench/gen_big.py" ]; then
            generator="$dir/shared/bench/gen_big.py"
            break
        fi
    done
fi
if [ ! -f "$generator" ]; then
    echo "dump.sh: cannot find shared/bench/gen_big.py beside the repository; set BENCH_GENERATOR" >&2
    exit 1
fi
python3 "$generator" "$work/big.html" "${BENCH_BYTES:-5300000}"
pages="$work/big.html"
[ -f /usr/share/doc/bash/bashref.html ] && pages="$pages /usr/share/doc/bash/bashref.html"
[ -f /usr/share/doc/nodejs/api/all.html ] && pages="$pages /usr/share/doc/nodejs/api/all.html"
export HOME="$work" XDG_RUNTIME_DIR="$work"
. "$(dirname "$0")/timing.inc"
for page in $pages; do
    z=$(time_of "$BUILD/zivra" -dump "file://$page")
    echo "$(basename "$page"): zivra ${z} ms"
    for locale in C.UTF-8 C; do
        kb=$(LANG=$locale /usr/bin/time -f %M "$BUILD/zivra" -dump "file://$page" 2>&1 >/dev/null | tail -1)
        echo "  peak memory under LANG=$locale: $((kb / 1024)) MB"
    done
    for peer in "w3m -dump -T text/html" "lynx -dump -force_html"; do
        set -- $peer
        command -v "$1" >/dev/null || continue
        t=$(time_of "$@" "$page")
        echo "  $1 ${t} ms (zivra/$1 = $(awk "BEGIN { printf \"%.2f\", $z / ($t ? $t : 1) }"))"
    done
done
big=${BENCH_BIG_BYTES:-16000000}
[ "$big" -gt 0 ] || exit 0
python3 "$generator" "$work/big16.html" "$big"
z=$(time_of "$BUILD/zivra" -dump "file://$work/big16.html")
kb=$(LANG=C.UTF-8 /usr/bin/time -f %M "$BUILD/zivra" -dump "file://$work/big16.html" 2>&1 >/dev/null | tail -1)
echo "big16.html ($((big / 1000000)) MB): zivra ${z} ms, peak memory $((kb / 1024)) MB (goal: under 160 MB)"
# w3m needs many seconds and over a gigabyte here; lynx alone stands beside.
for peer in "lynx -dump -force_html"; do
    set -- $peer
    command -v "$1" >/dev/null || continue
    t=$(time_of "$@" "$work/big16.html")
    echo "  $1 ${t} ms (zivra/$1 = $(awk "BEGIN { printf \"%.2f\", $z / ($t ? $t : 1) }"))"
done
