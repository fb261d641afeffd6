#!/bin/sh
# A 1 GiB download from a local FTP server (pyftpdlib): zivra -source
# against curl -o /dev/null, five runs each; medians, ratio and zivra's peak
# memory.  $1 is the build directory.
set -e
BUILD=${1:-build}
cmake --build "$BUILD" --target zivra >/dev/null
exec python3 "$(dirname "$0")/ftp_download.py" "$BUILD/zivra" "${BENCH_BYTES:-1073741824}"
