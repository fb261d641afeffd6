#!/bin/sh
# Start-up with a large input history: "-dump" of a one-line page with a
# zivra.his of 10^5 and 10^6 lines (many texts repeated) against one without,
# five runs each, medians.  Only the newest 4096 texts stay, so reading the
# file should cost one pass over it, not one pass over the history per line.
# $1 is the build directory.
set -e
BUILD=${1:-build}
cmake --build "$BUILD" --target zivra >/dev/null
zivra=$(cd "$(dirname "$BUILD/zivra")" && pwd)/zivra
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/timing.inc"
mkdir -p "$work/.zivra"
printf '<p>x</p>' >"$work/p.html"
base=$(HOME=$work time_of "$zivra" -dump "$work/p.html")
echo "history file: no history ${base} ms"
for lines in 100000 1000000; do
    awk -v n="$lines" 'BEGIN { for (i = 0; i < n; i++) printf "http://host%d.example/page%d\r\n", i % 50000, i }' \
        >"$work/lines"
    cp "$work/lines" "$work/.zivra/zivra.his"
    # Every run starts from the same file: saving at exit shortens it.
    t=$(RUNS=5 HOME=$work time_of sh -c "cp '$work/lines' '$work/.zivra/zivra.his'; exec '$zivra' -dump '$work/p.html'")
    echo "  $lines lines: ${t} ms"
done
