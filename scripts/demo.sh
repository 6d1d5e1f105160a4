#!/bin/sh
# demo.sh: the main job of `make demo`, run on a finished release build from the top folder.
set -eu
build=${1:-build/release}
driver="$build/tools/vsdk-render"
"$driver" --message "Load scenes/spheres.vzx" -o build/demo.png
echo
echo "demo: rendered the sample scene scenes/spheres.vzx to build/demo.png"
"$driver" --message "Load scenes/cornell.vzx" --render -o build/cornell.png
echo
echo "demo: rendered the Cornell box scenes/cornell.vzx to build/cornell.png"
"$driver" --message "Load scenes/caustics.vzx" --render -o build/caustics.png
echo
echo "demo: rendered the caustics box scenes/caustics.vzx to build/caustics.png"
