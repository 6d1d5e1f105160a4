#!/bin/sh
# mesh_first_image.sh: the 1 M-triangle load-to-first-image figure on one CPU. Writes a closed
# torus (or takes the OBJ file given), runs the engine's load, build and 16 x 16 render and the
# reference BVH's one-thread build, each in a process of its own pinned to CPU, best of RUNS,
# and prints the ratios of the engine's total time and peak to the reference's build time and
# peak. The mesh written is deleted at the end.
# usage: bench/mesh_first_image.sh BUILD_DIR [CPU [RUNS [FILE.obj]]]
set -eu
build=${1:?usage: bench/mesh_first_image.sh BUILD_DIR [CPU [RUNS [FILE.obj]]]}
cpu=${2:-0}
runs=${3:-3}
program="$build/bench/bench_mesh_first_image"
mesh=${4:-}
made=
if [ -z "$mesh" ]; then
    mesh=$(mktemp "${TMPDIR:-/tmp}/mesh_first_image_XXXXXX.obj")
    made=$mesh
    trap 'rm -f "$made"' EXIT
    "$program" --write-torus "$mesh"
fi
# The lowest over the runs of the number after the last word $1 of the command's line.
best() {
    field=$1
    shift
    i=0
    while [ "$i" -lt "$runs" ]; do
        taskset -c "$cpu" "$@"
        i=$((i + 1))
    done | awk -v f="$field" '{ v = ""; for (k = 1; k < NF; ++k) if ($k == f) v = $(k + 1) + 0 }
        v != "" && (best == "" || v < best) { best = v } END { print best }'
}
engine_total=$(best total "$program" "$mesh")
engine_peak=$(best peak "$program" "$mesh")
reference_build=$(best build "$program" --reference "$mesh")
reference_peak=$(best peak "$program" --reference "$mesh")
echo "engine: load, build and 16 x 16 render ${engine_total} s, peak ${engine_peak} MB (best of $runs, CPU $cpu)"
echo "reference BVH: one-thread build ${reference_build} s, process peak ${reference_peak} MB"
awk -v a="$engine_total" -v b="$reference_build" -v c="$engine_peak" -v d="$reference_peak" \
    'BEGIN { printf "ratios: time %.2f x (target 1.5 x), peak %.2f x (target 2 x)\n", a / b, c / d }'
