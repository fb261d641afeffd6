#!/bin/sh
# Speed of the script engine on CPU-bound programs, run through the engine's
# own driver (time slices as a page's scripts get them, no browser around
# it), against Duktape's duk when it is installed: five runs each, medians
# and the ratio.  Each program leaves its answer in r, and both must agree
# on it.  "page" is the same run in the program's event loop on the real
# clock, as a page's script runs (each slice waits for its timer).  All runs
# use the program's largest script memory limit (30720 KB); the programs
# that build much also show the script memory they hold at their end and
# the peak resident size of the page run and of duk.  $1 is the build
# directory.
set -e
BUILD=${1:-build}
cmake --build "$BUILD" --target bench_script >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/sum.js" <<'JS'
t = 0; for (i = 0; i < 1000000; i++) t = t + i; r = t;
JS
cat >"$work/fib.js" <<'JS'
function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } r = fib(24);
JS
cat >"$work/string.js" <<'JS'
s = ""; for (i = 0; i < 100000; i++) s = s + "x"; r = s.length;
JS
cat >"$work/sort.js" <<'JS'
function less(a, b) { return a - b; }
a = new Array(); x = 1; for (i = 0; i < 100000; i++) { x = (x * 69069 + 1) % 4294967296; a[i] = x % 1000000; }
a.sort(less); r = a[0] <= a[1] && a[50000] <= a[50001] && a[99998] <= a[99999];
JS
cat >"$work/props.js" <<'JS'
function O() { this.v = 0; } o = new O(); for (i = 0; i < 100000; i++) o.v = o.v + i; r = o.v;
JS
cat >"$work/array.js" <<'JS'
a = new Array(); for (i = 0; i < 1000000; i++) a[i] = i; r = a.length;
JS
cat >"$work/array5.js" <<'JS'
a = new Array(); for (i = 0; i < 100000; i++) a[i] = i; r = a.length;
JS
cat >"$work/objects.js" <<'JS'
function O() { this.a = 1; this.b = 2; } a = new Array(); for (i = 0; i < 40000; i++) a[i] = new O(); r = i;
JS

. "$(dirname "$0")/timing.inc"
ratio() { awk "BEGIN { printf \"%.1f\", $1 / ($2 ? $2 : 1) }"; }
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
for name in sum fib string sort props array5 array objects; do
    program="$work/$name.js"
    answer=$("$BUILD/bench_script" "$program" || true)
    z=$(time_of "$BUILD/bench_script" "$program")
    p=$(time_of "$BUILD/bench_script" -p "$program")
    line="$name: zivra ${z} ms, page ${p} ms (r = $answer)"
    if command -v duk >/dev/null; then
        { cat "$program"; echo "print(r);"; } >"$work/$name.duk.js"
        peer=$(duk "$work/$name.duk.js")
        d=$(time_of duk "$work/$name.duk.js")
        line="$line, duk ${d} ms (zivra/duk = $(ratio "$z" "$d"), page/duk = $(ratio "$p" "$d"))"
        [ "$peer" = "$answer" ] || line="$line, ANSWERS DIFFER: duk r = $peer"
    fi
    echo "$line"
    case $name in array* | objects)
        held=$("$BUILD/bench_script" -m "$program" || true)
        line="  $name: script memory held ${held} bytes, page peak RSS $(peak_kb "$BUILD/bench_script" -p "$program") KB"
        command -v duk >/dev/null && [ -x /usr/bin/time ] && line="$line, duk peak RSS $(peak_kb duk "$work/$name.duk.js") KB"
        echo "$line"
        ;;
    esac
    # What the program would take past the program's largest limit.
    if [ "$name" = array ]; then
        big="-l 131072"
        line="  array with the limit lifted: zivra $(time_of "$BUILD/bench_script" $big "$program") ms,"
        line="$line page $(time_of "$BUILD/bench_script" -p $big "$program") ms (r = $("$BUILD/bench_script" $big "$program")),"
        line="$line script memory held $("$BUILD/bench_script" -m $big "$program") bytes,"
        echo "$line page peak RSS $(peak_kb "$BUILD/bench_script" -p $big "$program") KB"
    fi
done
