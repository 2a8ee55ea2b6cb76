#!/usr/bin/env bash
# Resident memory of the program with a ten-day span: writes ten days of samples (one per 10 s,
# 86,400 lines) into weekly data files, starts kavrel offscreen with Span=14400 and no receiver,
# waits for the history reload and the first replot, and prints VmRSS and VmHWM.
# Usage: bash bench/app_memory.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
pid=
cp "$build/src/app/kavrel" "$work/kavrel"
printf '[Serial]\r\nDevice=%s/no-such-device\r\n[Graphics]\r\nSpan=14400\r\n' "$work" >"$work/kavrel.ini"
python3 - "$work" <<'PY'
import datetime, math, random, sys
folder = sys.argv[1]
now = datetime.datetime.now(datetime.timezone.utc)
start = now - datetime.timedelta(days=10) + datetime.timedelta(minutes=5)
epoch = datetime.datetime(1858, 11, 17, tzinfo=datetime.timezone.utc)
def f(v):
    s = "%.15E" % v
    m, e = s.split("E")
    return ("+" if v >= 0 else "") + m + "E" + e[0] + e[1:].rjust(2, "0")
files = {}
rnd = random.Random(1)
walk = 0.0
for i in range(86400):
    t = start + datetime.timedelta(seconds=10 * i)
    if t > now:
        break
    y, w, _ = t.isocalendar()
    mjd = (t - epoch).total_seconds() / 86400
    walk += rnd.gauss(0, 1)
    line = "\t".join([f(mjd), f(2e-9 * math.sin(i / 500) + rnd.gauss(0, 1e-10)), f(809357 + walk), f(1.5e-6), f(11)])
    files.setdefault("%s/KavrelData%04dCW%02d.Txt" % (folder, y, w), []).append(line)
for name, lines in files.items():
    with open(name, "w", newline="") as out:
        out.write("\r\n".join(lines) + "\r\n")
print(sum(len(v) for v in files.values()), "lines in", len(files), "files")
PY
start=$(date +%s.%N)
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="kavrel.main.info=true" "$work/kavrel" 2>"$work/log" &
pid=$!
for _ in $(seq 600); do grep -q "history reloaded" "$work/log" && break; sleep 0.1; done
reloaded=$(date +%s.%N)
sleep 5
grep "history reloaded" "$work/log"
awk -v a="$start" -v b="$reloaded" 'BEGIN { printf "start-up with reload: %.1f s\n", b - a }'
grep -E "VmRSS|VmHWM" /proc/$pid/status
kill -TERM $pid
wait $pid || true
