#!/usr/bin/env bash
# scripts/install-deps.sh [--run]: installs every Debian 12 package the build, the program and the
# tests need; with --run only what building and running the program and the simulator needs (the
# run command's first start is then not kept waiting for the test tools).
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqcustomplot-dev libgl-dev   # windows, charts, SVG export
  libgtest-dev libgmock-dev libbenchmark-dev                    # tests and benchmarks (the configure step looks for them)
  libfftw3-dev libboost-math-dev                                # stability: Theo1 FFTs, chi-squared limits
  xvfb xauth fonts-dejavu-core                                  # windows without a display
  librsvg2-bin                                                  # icon sizes
  libcpp-httplib-dev                                            # the recorder's metrics page
  ccache                                                        # faster rebuilds (scripts/build.sh)
)
if [ "${1:-}" != "--run" ]; then
  packages+=(
    clang-14 libclang-rt-14-dev                                 # libFuzzer target of the scanner
    clang-format
    dpkg-dev                                                    # the Debian package
    python3                                                     # test helpers (a system-log socket)
    prometheus jq curl                                          # the fleet tests: promtool, a server, its HTTP API
    chrony                                                      # the time-server end-to-end test runs chronyd -x
    lintian appstream man-db bsdextrautils bash-completion      # package checks: lintian, metainfo, man pages, completion
  )
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  # Packages that bring a service (prometheus) must not start it: the tests run their own server
  # on a free port, and on a machine without a running systemd the package's init script would
  # start one in the background. policy-rc.d answering 101 ("action forbidden") is Debian's way to
  # say so to the maintainer scripts; one the machine already has is left as it is.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
    "${sudo_cmd[@]}" chmod 755 /usr/sbin/policy-rc.d
    trap '"${sudo_cmd[@]}" rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
