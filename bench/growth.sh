#!/bin/sh
# Costs that should grow with the page and no faster: -dump of 10^5 and
# 10^6 form fields and options, one link over 5*10^4 and 5*10^5 words, the
# generated tag-soup page at a tenth of its size and whole beside the
# fixture built from it (pieces ending inside unclosed tables), graphics
# mode on a GIF of a few bytes declaring a large picture (at its own size
# and in boxes of 100x100 and 2000x2000: the window's CPU and peak memory),
# and an FTP listing of 30,000 and 300,000 entries.  Median wall and CPU
# time and peak memory of five runs at n and 10n, with their ratio (10 is
# linear); the fixture and its source page run in turns.  $1 is the build
# directory.
set -e
BUILD=${1:-build}
cmake --build "$BUILD" --target zivra >/dev/null
here=$(cd "$(dirname "$0")" && pwd)
exec /usr/bin/python3 "$here/growth.py" "$BUILD/zivra" "${ZIVRA_SHARED:-$here/../../shared}"
