#!/bin/sh
# The first screen of large pages in tmux: the time from starting zivra,
# w3m and lynx in turn until a text near the top of the page shows, five
# runs each; medians and the ratio to zivra.  Then, for zivra, how long a
# key typed as soon as the first screen shows takes to be served while the
# rest of the page is laid out ("g" until its dialog shows; the same on a
# small page is the cost of tmux itself).  $1 is the build directory.
set -e
BUILD=${1:-build}
cmake --build "$BUILD" --target zivra >/dev/null
command -v tmux >/dev/null || { echo "first screen: tmux is missing"; exit 0; }
work=$(mktemp -d)
sock="zivra-bench-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
zivra=$(cd "$(dirname "$BUILD/zivra")" && pwd)/zivra
. "$(dirname "$0")/timing.inc"
# $1 text to wait for, the rest the command.
shown_after() {
    text=$1
    shift
    for i in 1 2 3 4 5; do
        # A run of its own: never a second instance of the one before.
        run=$(mktemp -d "$work/run.XXXXXX")
        s=$(date +%s%N)
        tmux -L "$sock" new-session -d -s bench -x 120 -y 40 \
            "env HOME=$work XDG_RUNTIME_DIR=$run LANG=C.UTF-8 TERM=xterm-256color $*; sleep 30"
        n=0
        until tmux -L "$sock" capture-pane -p -t bench 2>/dev/null | grep -q "$text"; do
            n=$((n + 1))
            [ $n -lt 10000 ] || { echo "first screen: \"$text\" never shown by $1" >&2; exit 1; }
            sleep 0.002
        done
        e=$(date +%s%N)
        if [ -n "$key_text" ]; then
            s=$(date +%s%N)
            tmux -L "$sock" send-keys -t bench g
            until tmux -L "$sock" capture-pane -p -t bench 2>/dev/null | grep -q "$key_text"; do sleep 0.002; done
            e=$(date +%s%N)
        fi
        tmux -L "$sock" kill-session -t bench
        echo $(((e - s) / 1000000))
    done | median
}
key_text=
for case in "/usr/share/doc/nodejs/api/all.html|About this documentation" \
            "/usr/share/doc/bash/bashref.html|Bash Features"; do
    page=${case%%|*}
    text=${case#*|}
    [ -f "$page" ] || continue
    z=$(shown_after "$text" "$zivra" "file://$page")
    echo "$(basename "$page") first screen: zivra ${z} ms"
    for peer in w3m lynx; do
        command -v "$peer" >/dev/null || continue
        t=$(shown_after "$text" "$peer" "$page")
        echo "  $peer ${t} ms (zivra/$peer = $(awk "BEGIN { printf \"%.2f\", $z / ($t ? $t : 1) }"))"
    done
done
# Served between two slices of the layout, not after it.
key_text="Enter URL"
printf '<title>small</title><p>A small page</p>' >"$work/small.html"
for case in "/usr/share/doc/nodejs/api/all.html|About this documentation" "$work/small.html|A small page"; do
    page=${case%%|*}
    text=${case#*|}
    [ -f "$page" ] || continue
    k=$(shown_after "$text" "$zivra" "file://$page")
    echo "$(basename "$page") key served during the layout: zivra ${k} ms"
done
