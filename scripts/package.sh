#!/usr/bin/env bash
# scripts/package.sh [BUILD_DIR]: builds the installed programs and the icons, then the Debian
# package with CPack: BUILD_DIR/kavrel_<version>_<arch>.deb (default build folder: build).
# Install it with: sudo apt install ./build/kavrel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
bash scripts/install-deps.sh
bash scripts/build.sh "$dir" -- kavrel kavrel-tool kavrel-sim kavrel_icons kavrel_docs
(cd "$dir" && cpack -G DEB)
deb=$(ls -t "$dir"/kavrel_*.deb | head -1)
echo "package: $deb"
dpkg-deb -f "$deb"
