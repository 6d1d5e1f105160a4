#!/bin/sh
# install-deps.sh: installs with apt-get only the Debian packages the build
# needs and this machine lacks; runs apt-get update only when one is missing.
set -eu

PACKAGES="cmake make g++ pkg-config googletest libgtest-dev libbenchmark-dev
libfreeimage-dev libfreeimageplus-dev libzip-dev zlib1g-dev lib3ds-dev"
# `install-deps.sh fuzz` also brings clang with its libFuzzer and sanitizer runtimes (only
# recommended by clang-14, so not installed with it here) and llvm, whose llvm-symbolizer
# the sanitizers look up to name the functions in their reports.
if [ "${1:-}" = "fuzz" ]; then
  PACKAGES="$PACKAGES clang libclang-rt-14-dev llvm"
fi

missing=""
for package in $PACKAGES; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $package" ;;
  esac
done

if [ -z "$missing" ]; then
  echo "install-deps: every package is present"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  run=""
elif command -v sudo >/dev/null 2>&1; then
  run="sudo"
else
  echo "install-deps: error: missing packages:$missing (run as root to install them)" >&2
  exit 1
fi

echo "install-deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$run apt-get update
# shellcheck disable=SC2086
$run apt-get install -y --no-install-recommends $missing
