#!/usr/bin/env bash
# A long run of the real program (offscreen) against kavrel-sim with the receiver misbehaving the
# way real units and cables do: NULs after screen line ends, an over-long screen line, answers
# that stall for seconds, state changes, error entries, and the link vanishing for a while (an
# adapter pulled and plugged back). Prints what a user leaving it running would care about: samples written per 10 s
# slot, the longest gap, the logs, and whether memory, threads or open files grow.
# Usage: bash bench/soak.sh BUILD_DIR [MINUTES] [kavrel-sim fault options...]
set -euo pipefail
build=${1:-build}
minutes=${2:-15}
shift 2 || shift $#
faults=("$@")
if [ ${#faults[@]} -eq 0 ]; then
  faults=(--nul-after-eol --long-line 3000 --stall 4 --stall-every 13 --errors --error-interval 90 --state-script "0:LOCK,150:HOLD,300:REC,330:LOCK"
          --disconnect-at 420 --reappear-after 30)
fi
kavrel=$build/src/app/kavrel
sim=$build/tools/sim/kavrel-sim
work=$(mktemp -d)
pid=
simpid=
trap 'kill $pid $simpid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$kavrel" "$work/kavrel"
cp "$sim" "$work/kavrel-sim"  # copies, so that a rebuild during the run cannot touch them
sim=$work/kavrel-sim
link=$work/ttyKAVREL
printf '[Serial]\r\nDevice=%s\r\n' "$link" >"$work/kavrel.ini"
"$sim" --link "$link" "${faults[@]}" 2>"$work/sim.log" &
simpid=$!
for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.1; done

QT_QPA_PLATFORM=offscreen "$work/kavrel" 2>"$work/kavrel.log" &
pid=$!
started=$(date +%s)
echo "simulator: ${faults[*]}"
echo "running $minutes min in $work"

probe() {  # seconds since start, VmRSS kB, threads, open files
  local rss threads fds
  rss=$(awk '/^VmRSS/ { print $2 }' /proc/$pid/status)
  threads=$(awk '/^Threads/ { print $2 }' /proc/$pid/status)
  fds=$(ls /proc/$pid/fd | wc -l)
  echo "$(($(date +%s) - started)) $rss $threads $fds"
}
sleep 30
first=$(probe)
end=$((started + minutes * 60))
while [ "$(date +%s)" -lt "$end" ]; do
  kill -0 $pid 2>/dev/null || { echo "kavrel ended on its own:"; cat "$work/kavrel.log"; exit 1; }
  sleep 10
done
last=$(probe)

stop=$(date +%s.%N)
kill -TERM $pid
status=0
wait $pid || status=$?
stopped=$(date +%s.%N)
pid=

lines=$(cat "$work"/KavrelData*CW*.Txt | wc -l)
slots=$(((minutes * 60) / 10))
echo
echo "data lines written: $lines in about $slots slots of 10 s"
cat "$work"/KavrelData*CW*.Txt | awk -F'\t' '
  NR > 1 { d = ($1 - p) * 86400; if (d > max) max = d; if (d > 15) { gaps++; lost += int(d / 10 + 0.5) - 1 } }
  { p = $1 }
  END { printf "longest step between samples: %.1f s; %d gaps, about %d slots without a sample\n", max, gaps, lost }'
bad=$(cat "$work"/KavrelData*CW*.Txt | grep -Evc $'^([+-][0-9]\\.[0-9]{15}E[+-][0-9]{2,}\t){4}[+-][0-9]\\.[0-9]{15}E[+-][0-9]{2,}\r$' || true)
echo "badly formed data lines: $bad"
echo
# Line noise ahead of an answer is part of it, so with garbage or bursts switched on the logs
# show it too: print them with the non-printable bytes made visible, the last few lines only.
for log in KavrelStatus KavrelError; do
  echo "$log.Txt: $(cat "$work/$log.Txt" 2>/dev/null | wc -l) lines; the last ones:"
  tail -n 6 "$work/$log.Txt" 2>/dev/null | cat -v | sed 's/\^M$//; s/^/  /'
done
echo
read -r t0 rss0 th0 fd0 <<<"$first"
read -r t1 rss1 th1 fd1 <<<"$last"
echo "at ${t0} s: VmRSS $rss0 kB, $th0 threads, $fd0 open files"
echo "at ${t1} s: VmRSS $rss1 kB, $th1 threads, $fd1 open files"
awk -v a="$stop" -v b="$stopped" -v s="$status" 'BEGIN { printf "SIGTERM to exit: %.2f s, exit status %d\n", b - a, s }'
