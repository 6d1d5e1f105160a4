#!/bin/sh
# interrupt_driver.sh: a Ctrl-C during a render that would never end on its own stops it,
# saves what was rendered and exits with 130; a second Ctrl-C ends the program at once.
# usage: interrupt_driver.sh DRIVER SCENE WORK_FOLDER
# Every wait is bounded and ends as soon as its event comes, so that a slow machine only
# takes longer.
set -u
driver=$1
scene=$2
work=$3
tracer="./Ray Tracers/Standard Ray Tracer"
image="$work/interrupted.png"
log="$work/interrupted.log"
errors="$work/interrupted.err"
mkdir -p "$work"
rm -f "$image" "$log" "$errors"

fail() {
    echo "$1" >&2
    echo "--- standard error:" >&2
    cat "$errors" >&2
    kill -KILL "$pid" 2>/dev/null
    exit 1
}

# Polls (0.1 s apart) until the command succeeds; false after tries polls.
poll() {
    tries=$1
    shift
    while [ "$tries" -gt 0 ]; do
        if "$@"; then return 0; fi
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}

# Endless progressive passes of the resolution given: only a stop ends this render.
start() {
    rm -f "$image" "$log" "$errors"
    "$driver" "$scene" --resolution "$1" \
        --set "$tracer/Rasterization=Progressive" --set "$tracer/Max Iterations=-1" \
        --set "$tracer/Image Filename=$work/interrupted_pass.png" \
        -o "$image" >"$log" 2>"$errors" &
    pid=$!
}

# Waits for the driver, killed by a watchdog when it does not end; sets status.
finish() {
    (
        exec >/dev/null 2>&1
        sleep 120 &
        sleeper=$!
        trap 'kill $sleeper; exit 0' TERM
        wait $sleeper
        kill -KILL "$pid"
    ) &
    watchdog=$!
    wait "$pid"
    status=$?
    kill "$watchdog" 2>/dev/null
}

start 64x48

# The render runs once its environment is built (the workers of the default threads draw no
# bars of their own).
poll 3000 grep -qs "^Octree Analysis" "$log" || fail "the render did not start"
kill -INT "$pid"
finish
[ "$status" -eq 130 ] || fail "exit status $status, not 130"
grep -q "^interrupted: the image rendered so far is saved to $image\$" "$errors" ||
    fail "no line tells of the saved image"

# A whole PNG of the camera's size: the signature, then the header's width and height.
header=$(od -An -tx1 -N24 "$image" | tr -d ' \n')
[ "$(echo "$header" | cut -c1-16)" = "89504e470d0a1a0a" ] || fail "$image is not a PNG"
[ "$(echo "$header" | cut -c33-48)" = "0000004000000030" ] || fail "$image is not 64x48"

# A pass of millions of pixels, which the first Ctrl-C waits for: the second one ends the
# program before the pass does and saves nothing. It is sent once the driver has taken the
# first, since two signals still pending count as one.
start 2000x1500
poll 3000 grep -qs "^Octree Analysis" "$log" || fail "the large render did not start"
kill -INT "$pid"
poll 1200 grep -qs "^interrupted: stopping" "$errors" || fail "the first Ctrl-C was not taken"
kill -INT "$pid"
finish
[ "$status" -eq 130 ] || fail "exit status $status after two Ctrl-C, not 130"
[ ! -e "$image" ] || fail "two Ctrl-C saved an image"
exit 0
