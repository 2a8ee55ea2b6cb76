#!/usr/bin/env bash
# The program end to end: kavrel (offscreen) against kavrel-sim over a pseudo-terminal. Each cycle
# appends a correctly formatted line to the week's data file; SIGTERM closes the program the
# normal way; a restart reloads those samples into the chart.
set -euo pipefail
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh" "$1"
need "$kavrel" "$sim"

# The program keeps its files beside itself: give it a folder of its own.
cp "$kavrel" "$work/kavrel"
link=$work/ttyKAVREL
printf '[Serial]\r\nDevice=%s\r\n' "$link" >"$work/kavrel.ini"
"$sim" --link "$link" &
pids+=($!)
for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.1; done
[ -e "$link" ] || fail "simulator link did not appear"

export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES="kavrel.main.info=true"

data_lines() { cat "$work"/KavrelData*CW*.Txt 2>/dev/null | wc -l; }

# Starts the program, waits until the data files hold at least $1 lines, then stops it with SIGTERM.
run_until_lines() {
  local want=$1 log=$2
  "$work/kavrel" 2>"$log" &
  local pid=$!
  pids+=($pid)
  for _ in $(seq 450); do
    [ "$(data_lines)" -ge "$want" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "kavrel ended early:"; cat "$log"; exit 1; }
    sleep 0.1
  done
  kill -TERM "$pid"
  local status=0
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "kavrel did not end within 10 s of SIGTERM"
    exit 1
  fi
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { echo "kavrel exit status $status"; cat "$log"; exit 1; }
}

run_until_lines 2 "$work/first.log"
files=("$work"/KavrelData*CW*.Txt)
[ "${#files[@]}" -ge 1 ] || { echo "no weekly data file"; exit 1; }
n=$(data_lines)
[ "$n" -ge 2 ] || { echo "expected at least two data lines, got $n"; cat "$work/first.log"; exit 1; }

# Every line: five fields, sign, one digit, ".", fifteen digits, exponent; TAB separated; CR LF.
bad=$(data_line_errors "${files[@]}")
[ "$bad" -eq 0 ] || { echo "$bad badly formatted data lines:"; cat -A "${files[@]}"; exit 1; }

# The week name is that of the samples' UTC time, and the time field is a recent MJD.
now_mjd=$(awk -v t="$(date -u +%s)" 'BEGIN { printf "%.6f", t / 86400 + 40587 }')
week=$(date -u +%GCW%V)
[ -f "$work/KavrelData$week.Txt" ] || { echo "expected KavrelData$week.Txt"; ls "$work"; exit 1; }
awk -F'\t' -v now="$now_mjd" '{ d = (now - $1) * 86400; if (d < -5 || d > 120) { print "stale time " $1; exit 1 } }' \
  "$work/KavrelData$week.Txt"
# One line per cycle, stamped with the time its slot was seen: within the slot's own UTC second
# (later in it when the thread was still busy as the second began, as with the first
# identification), whenever in the cycle the sample was handled; consecutive samples are one or two
# slots apart.
awk -F'\t' '{ s = $1 * 86400; r = s - 10 * int(s / 10); if (r >= 1 && r < 9.99) { print "stamp " r " s into its slot"; exit 1 } }
  NR > 1 { d = ($1 - p) * 86400; if (d < 9 || d > 21) { print "samples " d " s apart"; exit 1 } } { p = $1 }' \
  "$work/KavrelData$week.Txt"
# Settings were saved on the way out, and the link to the simulator survived it.
grep -q "^Device=$link" "$work/kavrel.ini" || { echo "Device key lost from kavrel.ini"; cat "$work/kavrel.ini"; exit 1; }

# A restart reloads the samples into the chart (one closing null point per file on top).
run_until_lines $((n + 1)) "$work/second.log"
reloaded=$(sed -n 's/.*history reloaded: \([0-9]*\) points.*/\1/p' "$work/second.log" | head -1)
[ -n "$reloaded" ] || { echo "no reload report"; cat "$work/second.log"; exit 1; }
[ "$reloaded" -ge "$n" ] || { echo "reloaded $reloaded points, expected at least $n"; exit 1; }
grep -q "sample handled: data line written" "$work/second.log" || { echo "no sample in the second run"; exit 1; }
echo "ok: $n lines written, $reloaded points reloaded"
