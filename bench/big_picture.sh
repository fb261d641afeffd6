#!/bin/sh
# Graphics mode with a 6000x6000 PNG of no given size on a page: how long
# End takes to be served while the picture is decoded (once the page is
# laid out with its size), five runs, the median.  Needs Xvfb; $1 is the build
# directory.
set -e
BUILD=${1:-build}
cmake --build "$BUILD" --target zivra bench_picture_probe >/dev/null
command -v Xvfb >/dev/null || { echo "big picture: Xvfb is missing"; exit 0; }
work=$(mktemp -d)
build=$(cd "$BUILD" && pwd)
. "$(dirname "$0")/timing.inc"
python3 - "$work/big.png" <<'PY'
import struct, sys, zlib
w = h = 6000
rows = b"".join(b"\0" + bytes([y * 255 // h, 128, 255 - y * 255 // h]) * w for y in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
PY
printf '<body bgcolor="#102030"><p>top</p><img src="big.png"><p>after</p><table bgcolor="#ff0000" width="100%%"><tr><td>end<br>end<br>end</td></tr></table></body>' >"$work/page.html"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
n=0
until [ -s "$work/display" ]; do
    n=$((n + 1))
    [ $n -lt 3000 ] || { echo "big picture: Xvfb did not start" >&2; exit 1; }
    sleep 0.01
done
export DISPLAY=":$(cat "$work/display")"
for i in 1 2 3 4 5; do
    run=$(mktemp -d "$work/run.XXXXXX")
    mkdir -m 700 "$run/.zivra"
    (cd "$work" && HOME=$run XDG_RUNTIME_DIR=$run LANG=C.UTF-8 "$build/zivra" -g page.html >/dev/null 2>&1) &
    zivra=$!
    "$build/bench_picture_probe"
    kill -HUP $zivra 2>/dev/null || true
    wait $zivra 2>/dev/null || true
done | median | sed 's/^/6000x6000 picture: End served after /; s/$/ ms/'
