#!/bin/sh
# demo.sh: the main job of `make demo`, run on a finished release build.
set -eu
build=${1:-build/release}
driver="$build/tools/vsdk-render"
"$driver" --list
echo
echo "demo: the engine started and listed its modules above."
echo "demo: the renderers and scene-file readers are not built yet, so nothing can be rendered."
