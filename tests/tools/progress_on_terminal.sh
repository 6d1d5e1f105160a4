#!/bin/sh
# progress_on_terminal.sh: on a terminal the driver draws its progress line in place and
# leaves the engine's own bars, one a pass, out of the log.
# usage: progress_on_terminal.sh DRIVER SCENE WORK_FOLDER; 77 (skipped) without script(1).
set -u
driver=$1
scene=$2
work=$3
tracer="./Ray Tracers/Standard Ray Tracer"
command -v script >/dev/null 2>&1 || exit 77
mkdir -p "$work"
rm -f "$work/terminal.png" "$work/typescript"
script -qfec "'$driver' '$scene' --resolution 64x48 --set '$tracer/Rasterization=Progressive' \
--set '$tracer/Max Iterations=3' --set '$tracer/Image Filename=$work/terminal_pass.png' \
-o '$work/terminal.png'" "$work/typescript" >/dev/null </dev/null || {
    echo "the render on a terminal failed" >&2
    cat "$work/typescript" >&2
    exit 1
}
lines=$(tr '\r' '\n' <"$work/typescript")
# The line is drawn at once, so that even a quick render shows it: a phase and a percentage.
echo "$lines" | grep -Eq '^[A-Z][A-Za-z /()0-9:]* +[0-9]+%' || {
    echo "no progress line was drawn:" >&2
    echo "$lines" >&2
    exit 1
}
if echo "$lines" | grep -q ' : |'; then
    echo "the engine's progress bars were printed beside the line:" >&2
    echo "$lines" >&2
    exit 1
fi
[ -s "$work/terminal.png" ] || { echo "no image was saved" >&2; exit 1; }
exit 0
