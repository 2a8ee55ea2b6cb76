#!/usr/bin/env bash
# Installs the packages, builds the program and the receiver simulator (nothing else: the tests
# are built by scripts/test.sh), then starts the simulator and the program connected to it. The
# program keeps its files (settings, data files, logs) in ./run/, given with --dir. Without a
# display it runs under Xvfb and saves pictures of its windows to ./run/screenshots/ every minute
# (KAVREL_DEV_SCREENSHOT_SECONDS changes that). Ctrl-C ends both; the program saves as on a normal
# close.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
bash scripts/install-deps.sh --run
packages=$((SECONDS - start))
# Only what this command runs: the program (with the precompiled Qt header it shares with the
# windows' libraries) and the simulator. The first build of a fresh clone takes a few minutes on two
# cores; later ones take what changed, or what ccache (scripts/install-deps.sh) does not hold.
bash scripts/build.sh build -- kavrel kavrel-sim
echo "kavrel: packages checked in $packages s, built in $((SECONDS - start - packages)) s"

run=$PWD/run
link=$run/ttyKAVREL
mkdir -p "$run"

# Point the program at the simulator's pseudo-terminal through [Serial] Device.
ini=$run/kavrel.ini
if [ ! -f "$ini" ]; then
  printf '[Serial]\r\nDevice=%s\r\n' "$link" >"$ini"
elif grep -q '^Device=' "$ini"; then
  sed -i "s|^Device=.*|Device=$link\r|" "$ini"
elif grep -q '^\[Serial\]' "$ini"; then
  sed -i "s|^\[Serial\]\r\?$|[Serial]\r\nDevice=$link\r|" "$ini"
else
  printf '[Serial]\r\nDevice=%s\r\n' "$link" >>"$ini"
fi

build/tools/sim/kavrel-sim --link "$link" ${KAVREL_SIM_ARGS:-} &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done

kavrel=(build/src/app/kavrel --dir "$run")
echo "kavrel: running with its files in $run"
echo "  data files:  $run/KavrelData<week>.Txt (one line per sample, every 10 s)"
echo "  settings:    $ini"
echo "  debug log:   $run/KavrelDebug.Txt (while Debug Window > File > Log to File is checked)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  seconds=${KAVREL_DEV_SCREENSHOT_SECONDS:-60}
  echo "  no display: running under Xvfb; window pictures every $seconds s in $run/screenshots/"
  KAVREL_DEV_SCREENSHOTS=$run/screenshots KAVREL_DEV_SCREENSHOT_SECONDS=$seconds \
    xvfb-run -a -s "-screen 0 1280x800x24" "${kavrel[@]}"
else
  "${kavrel[@]}"
fi
