#!/bin/sh
# Runs the fuzz targets.
#
#   fuzz/run.sh BUILD_DIR SECONDS [NAME...]
#       long runs of fuzz_NAME (default: every target built), FUZZ_JOBS at a
#       time; FUZZ_RUNS, when set, also ends a run after that many inputs.
#       Corpora grow in BUILD_DIR/fuzz-corpus/NAME, logs and crashing
#       inputs go to BUILD_DIR/fuzz-logs/.  fuzz/dict/NAME.dict, when there
#       is one, lends the mutations the input's words.
#   fuzz/run.sh --smoke BINARY NAME
#       the short run of the unit tests: the seed corpus, then a fixed number
#       of inputs from a fixed seed, so a run repeats exactly.
set -eu
here=$(cd "$(dirname "$0")" && pwd)

# Per target: the input size cap, the seconds one input may take, and the
# inputs of the short run.  Caps keep inputs near the sizes the targets are
# about; the memory and time caps turn a runaway input into a finding
# instead of a stalled machine.
settings() {
    case $1 in
    html_dump)     echo "16384 20 6000" ;;
    head_scan)     echo "4096 10 150000" ;;
    url)           echo "1024 10 100000" ;;
    http_reply)    echo "8192 20 1500" ;;
    set_cookie)    echo "2048 10 100000" ;;
    ftp)           echo "8192 10 3000" ;;
    charset)       echo "4096 10 4000" ;;
    config)        echo "4096 10 2500" ;;
    key_decoder)   echo "1024 10 150000" ;;
    image_library) echo "65536 20 6000" ;;
    image_decode)  echo "65536 20 4000" ;;
    script_parse)  echo "4096 10 5000" ;;
    script_run)    echo "2048 20 4000" ;;
    *)             echo "4096 10 5000" ;;
    esac
}

common_flags() { # NAME
    dict=
    [ -f "$here/dict/$1.dict" ] && dict="-dict=$here/dict/$1.dict"
    set -- $(settings "$1")
    echo "-max_len=$1 -timeout=$2 -rss_limit_mb=2560 -malloc_limit_mb=1024 -print_final_stats=1 $dict"
}

if [ "${1-}" = --smoke ]; then
    binary=$2 name=$3
    set -- $(settings "$name")
    runs=$3
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # shellcheck disable=SC2046
    ZIVRA_FUZZ_SHORT_RUN=1 "$binary" $(common_flags "$name") -seed=1 -runs="$runs" -artifact_prefix="$work/" \
        "$work" "$here/corpus/$name"
    exit
fi

if [ "${1-}" = --one ]; then
    build=$2 seconds=$3 name=$4
    log=$build/fuzz-logs/$name.log
    mkdir -p "$build/fuzz-corpus/$name"
    # shellcheck disable=SC2046
    if "$build/fuzz_$name" $(common_flags "$name") -max_total_time="$seconds" ${FUZZ_RUNS:+-runs=$FUZZ_RUNS} \
        -artifact_prefix="$build/fuzz-logs/$name-" "$build/fuzz-corpus/$name" "$here/corpus/$name" \
        >"$log" 2>&1; then result=clean; else result=FAILED; fi
    runs=$(sed -n "s/^stat::number_of_executed_units: *//p" "$log")
    time=$(sed -n "s/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p" "$log")
    echo "$name: $result, ${runs:-?} inputs in ${time:-?} s (log: $log)"
    exit
fi

build=$1 seconds=$2
shift 2
if [ $# -eq 0 ]; then
    for b in "$build"/fuzz_*; do
        [ -x "$b" ] && set -- "$@" "${b##*/fuzz_}"
    done
fi
mkdir -p "$build/fuzz-logs"
for name in "$@"; do echo "$name"; done |
    xargs -P "${FUZZ_JOBS:-4}" -I{} sh "$here/run.sh" --one "$build" "$seconds" {} | tee "$build/fuzz-logs/summary"
! grep -q FAILED "$build/fuzz-logs/summary"
