#!/usr/bin/env bash
# Installs, builds and runs every test: a normal build, an AddressSanitizer + UndefinedBehaviorSanitizer
# build, and a ThreadSanitizer build of the window-free libraries running the threaded tests.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage prints its own time when it ends, and the whole run its total, so a slow stage shows
# in the log without a stopwatch.
run_start=$SECONDS
stage_name=""
stage_start=$SECONDS
stage() {
  if [ -n "$stage_name" ]; then
    echo "== $stage_name: $((SECONDS - stage_start)) s"
  fi
  stage_name=$1
  stage_start=$SECONDS
  [ -n "$stage_name" ] && echo "== $stage_name"
  return 0
}
trap 'stage ""; echo "== total: $((SECONDS - run_start)) s"' EXIT

stage "packages"
bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

stage "format check"
bash scripts/format.sh --check

stage "build and test"
bash scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DKAVREL_SANITIZE=address -DKAVREL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 -LE fuzz

stage "ThreadSanitizer (threaded tests)"
bash scripts/build.sh build-tsan -DKAVREL_SANITIZE=thread -DKAVREL_BUILD_UI=OFF -DKAVREL_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 900 -L 'threaded|e2e'
