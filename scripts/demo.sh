#!/bin/sh
# demo.sh: the main job of `make demo`, run on a finished release build.
set -eu
build=${1:-build/release}
echo "demo: built $build/src/libvsdk.so"
echo "demo: the driver program comes with the C interface; nothing to run yet"
