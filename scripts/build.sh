#!/usr/bin/env bash
# scripts/build.sh BUILD_DIR [cmake options...] [-- targets...]: configures (once) and builds
# everything, or only the targets given after "--".
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
options=()
targets=()
while (($#)); do
  if [ "$1" = "--" ]; then
    shift
    targets=("$@")
    break
  fi
  options+=("$1")
  shift
done
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  # Let clones in other folders share the cache: with -g ccache otherwise hashes the build folder.
  # The debug info then names the folder of whichever clone filled the cache first.
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  # The precompiled Qt header (cmake/Kavrel.cmake): without these ccache compiles every file that
  # uses it anew instead of taking it from the cache.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "${options[@]}" >/dev/null
if ((${#targets[@]})); then
  cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"
else
  cmake --build "$dir" -j "$(nproc)"
fi
