#!/bin/sh
# "-dump" of pages that once formatted in quadratic time: one word without a
# break point (10^6, 3x10^6 and 10^7 letters), 200,000 NUL bytes, and a form
# of 10,000, 100,000 and 300,000 inputs, a run of 30,000 and 100,000 start
# tags after a word.  Medians of three runs, zivra beside
# w3m and lynx; the time of each case against the case one size step below
# shows whether the growth stays linear.  $1 is the build directory.
set -e
BUILD=${1:-build}
cmake --build "$BUILD" --target zivra >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_RUNTIME_DIR="$work"
python3 - "$work" <<'EOF'
import sys
d = sys.argv[1]
for name, n in (("word-1M", 10**6), ("word-3M", 3 * 10**6), ("word-10M", 10**7)):
    open(f"{d}/{name}.html", "w").write("<p>" + "x" * n + " tail</p>")
open(f"{d}/nul-200k.html", "wb").write(b"<p>" + b"\0" * 200000 + b"</p>")
for name, n in (("inputs-10k", 10**4), ("inputs-100k", 10**5), ("inputs-300k", 3 * 10**5)):
    open(f"{d}/{name}.html", "w").write("<form>" + "<input name=a>" * n + "</form>")
for name, n in (("tags-30k", 3 * 10**4), ("tags-100k", 10**5)):
    open(f"{d}/{name}.html", "w").write("<p>word" + "<span>" * n + " tail</p>")
EOF
RUNS=3
. "$(dirname "$0")/timing.inc"
previous=
for page in word-1M word-3M word-10M nul-200k inputs-10k inputs-100k inputs-300k tags-30k tags-100k; do
    z=$(time_of "$BUILD/zivra" -dump "file://$work/$page.html")
    line="$page: zivra ${z} ms"
    case $page in
    word-3M | word-10M | inputs-100k | inputs-300k | tags-100k)
        line="$line (x$(awk "BEGIN { printf \"%.1f\", $z / ($previous ? $previous : 1) }") the size below)" ;;
    esac
    previous=$z
    # w3m needs minutes for the largest form; the peers skip it.
    [ $page = inputs-300k ] && { echo "$line"; continue; }
    for peer in "w3m -dump -T text/html" "lynx -dump -force_html"; do
        set -- $peer
        command -v "$1" >/dev/null || continue
        t=$(time_of "$@" "$work/$page.html")
        line="$line, $1 ${t} ms"
    done
    echo "$line"
done
