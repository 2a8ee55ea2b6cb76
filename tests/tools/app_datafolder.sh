#!/usr/bin/env bash
# The program started from a folder it cannot write to keeps its files in the user's data folder
# ($XDG_DATA_HOME/kavrel): the first start creates the folder and the settings, a run against
# kavrel-sim writes data lines there, and the next start reloads them. Nothing is written beside
# the program. --dir puts the files in the folder it names.
#
# Root may write into any folder whatever its permission bits, so under root the test runs the
# program and the simulator as the user "nobody" (setpriv), for whom the read-only folder really
# is unwritable; it checks that first with a write of its own.
set -euo pipefail
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh" "$1"
need "$kavrel" "$sim"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  chmod 0755 "$work"
fi
mkdir -p "$work/ro" "$work/home" "$work/tty" "$work/xdg"
cp "$kavrel" "$sim" "$work/ro/"
chmod 0555 "$work/ro"
[ "${#as_user[@]}" -eq 0 ] || chown 65534:65534 "$work/home" "$work/tty" "$work/xdg"
if "${as_user[@]}" touch "$work/ro/probe" 2>/dev/null; then
  echo "the read-only folder is writable for the test user: the test would prove nothing"
  exit 1
fi

export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES="kavrel.main.info=true"
export HOME=$work/home XDG_DATA_HOME=$work/xdg
data=$work/xdg/kavrel
link=$work/tty/ttyKAVREL

"${as_user[@]}" "$work/ro/kavrel-sim" --link "$link" &
pids+=($!)
for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.1; done
[ -e "$link" ] || { echo "simulator link did not appear"; exit 1; }

data_lines() { cat "$data"/KavrelData*CW*.Txt 2>/dev/null | wc -l; }

# Starts the program with the given arguments, waits until $1 holds (a shell test), then stops it
# with SIGTERM and expects a normal end.
run_until() {
  local until=$1 log=$2
  shift 2
  "${as_user[@]}" "$work/ro/kavrel" "$@" 2>"$log" &
  local pid=$!
  pids+=($pid)
  for _ in $(seq 450); do
    eval "$until" && break
    kill -0 "$pid" 2>/dev/null || { echo "kavrel ended early:"; cat "$log"; exit 1; }
    sleep 0.1
  done
  eval "$until" || { echo "gave up waiting for: $until"; cat "$log"; exit 1; }
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { echo "kavrel exit status $status"; cat "$log"; exit 1; }
}

# 1. First start: the data folder is created, private to the user, and the settings are saved there.
[ ! -e "$data" ] || { echo "data folder exists before the first start"; exit 1; }
run_until 'grep -q "history reloaded" "$work/first.log"' "$work/first.log"
[ -f "$data/kavrel.ini" ] || { echo "no settings in $data"; ls -la "$work/xdg" "$data" 2>&1; exit 1; }
[ "$(stat -c %a "$data")" = 700 ] || { echo "data folder mode $(stat -c %a "$data")"; exit 1; }
grep -q '^Port=1' "$data/kavrel.ini" || { echo "settings not written in full:"; cat "$data/kavrel.ini"; exit 1; }

# 2. Pointed at the simulator, it writes data lines into the data folder.
sed -i "s|^\[Serial\]\r\?$|[Serial]\r\nDevice=$link\r|" "$data/kavrel.ini"
run_until '[ "$(data_lines)" -ge 2 ]' "$work/second.log"
n=$(data_lines)
week=$(date -u +%GCW%V)
[ -f "$data/KavrelData$week.Txt" ] || { echo "expected KavrelData$week.Txt in $data"; ls "$data"; exit 1; }

# 3. The next start reloads them.
run_until '[ "$(data_lines)" -gt '"$n"' ]' "$work/third.log"
reloaded=$(sed -n 's/.*history reloaded: \([0-9]*\) points.*/\1/p' "$work/third.log" | head -1)
[ -n "$reloaded" ] && [ "$reloaded" -ge "$n" ] || { echo "reloaded '$reloaded' points, expected $n"; exit 1; }

# Nothing was written beside the program.
extra=$(ls -A "$work/ro" | grep -vx -e kavrel -e kavrel-sim || true)
[ -z "$extra" ] || { echo "files beside the program: $extra"; exit 1; }

# 4. --dir names the folder (created when missing), also relative to the current folder.
chosen=$work/home/gps/station
(cd "$work/home" && run_until 'grep -q "history reloaded" "$work/fourth.log"' "$work/fourth.log" --dir gps/station)
[ -f "$chosen/kavrel.ini" ] || { echo "no settings in the --dir folder"; ls -laR "$work/home"; exit 1; }

# 5. A --dir folder that cannot be used is refused with a message, before any window.
status=0
"${as_user[@]}" "$work/ro/kavrel" --dir "$work/ro/sub" 2>"$work/fifth.log" || status=$?
[ "$status" -eq 1 ] && grep -q "cannot create the folder" "$work/fifth.log" ||
  { echo "unusable --dir: status $status"; cat "$work/fifth.log"; exit 1; }
echo "ok: $n lines written to the data folder, $reloaded points reloaded; --dir honoured"
