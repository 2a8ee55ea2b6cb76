#!/usr/bin/env bash
# Installs the packages, builds everything and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
./build/tools/cli/kavrel-tool --help
