#!/usr/bin/env bash
# kavrel-tool record end to end: against kavrel-sim over TCP it writes the data files, logs and
# metrics page in its folder, holds the folder against a second recorder and a second desktop
# program, ends cleanly on SIGTERM, and the desktop program started afterwards in that folder
# reloads what it wrote. Bad options and an unusable folder end with a message and a non-zero status.
set -euo pipefail
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh" "$1"
need "$tool" "$sim"

# Bad options and folders.
expect_status() {
  local want=$1 text=$2; shift 2
  local status=0
  "$tool" record "$@" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq "$want" ] || fail "record $* gave status $status, expected $want: $(cat "$work/err")"
  grep -q -- "$text" "$work/err" || fail "record $*: no '$text' in: $(cat "$work/err")"
}
expect_status 2 "unknown option '--bogus'" --bogus
expect_status 2 "--baud needs a value" --baud
expect_status 2 "--baud 'fast' is not a line speed" --baud fast
expect_status 2 "--port '0' is not a COM number" --port 0
expect_status 2 "--device 'tcp://host' is not tcp://HOST:PORT" --device tcp://host
expect_status 2 "--metrics 'x:y' is not ADDR:PORT" --metrics x:y
expect_status 2 "--chrony-sock needs a value" --chrony-sock
expect_status 2 "--ntp-shm '256' is not a unit (0 to 255)" --ntp-shm 256
expect_status 2 "--calibration 'soon' is not seconds" --calibration soon
expect_status 2 "--holdover-bound-us '-1' is not microseconds" --holdover-bound-us -1
expect_status 1 "$work/missing/kavrel.lock: No such file or directory" --dir "$work/missing"
touch "$work/plainfile"
expect_status 1 "$work/plainfile/kavrel.lock: Not a directory" --dir "$work/plainfile"

# The receiver on a TCP serial server.
start_tcp_sim sim --family z3816
simport=$sim_port

rec=$work/rec
mkdir "$rec"
"$tool" record --dir "$rec" --device "tcp://127.0.0.1:$simport" --metrics 127.0.0.1:0 >"$work/rec.out" 2>"$work/rec.err" &
recpid=$!
pids+=($recpid)
data_lines() { cat "$rec"/KavrelData*CW*.Txt 2>/dev/null | wc -l; }
for _ in $(seq 600); do
  [ "$(data_lines)" -ge 3 ] && break
  kill -0 "$recpid" 2>/dev/null || fail "recorder ended early: $(cat "$work/rec.err")"
  sleep 0.1
done
n=$(data_lines)
[ "$n" -ge 3 ] || fail "expected three data lines, got $n: $(cat "$work/rec.err")"

# A second recorder in the folder ends at once, naming the holder.
expect_status 1 "$rec is in use by kavrel-tool record (process $recpid)" --dir "$rec" --device /dev/null
# A second desktop program opens as a viewer and does not poll.
if [ -x "$kavrel" ]; then
  QT_QPA_PLATFORM=offscreen "$kavrel" --dir "$rec" 2>"$work/viewer.err" &
  viewer=$!
  pids+=($viewer)
  for _ in $(seq 50); do grep -q "viewer" "$work/viewer.err" && break; sleep 0.1; done
  kill -TERM "$viewer"; wait "$viewer" || true
  grep -q "$rec is in use by kavrel-tool record (process $recpid); opened as a viewer, not polling" "$work/viewer.err" ||
    fail "desktop program did not say it is a viewer: $(cat "$work/viewer.err")"
fi

# The service layout: the recorder's folder is 0755 and another user opens it with the desktop
# program. That user's program is a viewer that writes nothing into the folder and keeps its own
# settings in its data folder. (Root passes every permission bit, so the other user is "nobody";
# run as an ordinary user the test has no other user to be and leaves this part out.)
if [ -x "$kavrel" ] && [ "$(id -u)" -eq 0 ]; then
  chmod 0755 "$work" "$rec"
  other=$work/other
  mkdir -p "$other"
  chown 65534:65534 "$other"
  as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  "${as_other[@]}" touch "$rec/probe" 2>/dev/null && fail "the recorder's folder is writable for the other user"
  HOME=$other XDG_DATA_HOME=$other/xdg QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="kavrel.main.info=true" \
    "${as_other[@]}" "$kavrel" --dir "$rec" 2>"$work/other.err" &
  viewer=$!
  pids+=($viewer)
  for _ in $(seq 300); do grep -q "history reloaded" "$work/other.err" && break; sleep 0.1; done
  kill -0 "$viewer" 2>/dev/null || fail "the other user's program ended: $(cat "$work/other.err")"
  kill -TERM "$viewer"
  status=0
  wait "$viewer" || status=$?
  [ "$status" -eq 0 ] || fail "the other user's program ended with status $status: $(cat "$work/other.err")"
  grep -q "$rec is in use by kavrel-tool record (process $recpid); opened as a viewer, not polling" "$work/other.err" ||
    fail "the other user's program is not a viewer: $(cat "$work/other.err")"
  [ -z "$(find "$rec" -user 65534)" ] || fail "the viewer wrote into the folder: $(find "$rec" -user 65534)"
  [ -f "$other/xdg/kavrel/kavrel-viewer.ini" ] || fail "no viewer settings in its data folder: $(ls -R "$other")"
fi

# The metrics page: the last sample's values.
mport=$(sed -n 's/.*metrics on port \([0-9]*\).*/\1/p' "$work/rec.err" | head -1)
[ -n "$mport" ] || fail "no metrics port: $(cat "$work/rec.err")"
page=$(curl -s --max-time 5 "http://127.0.0.1:$mport/metrics")
grep -q '^# TYPE kavrel_pps_ti_seconds gauge$' <<<"$page" || fail "no TYPE line: $page"
grep -q '^kavrel_samples_total{unit="HEWLETT-PACKARD,Z3816A' <<<"$page" || fail "no identity label: $page"
grep -q 'kavrel_receiver_state{.*,state="LOCK"} 1$' <<<"$page" || fail "no LOCK state: $page"
[ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 "http://127.0.0.1:$mport/")" = 404 ] || fail "/ not 404"
grep -q '^kavrel_consecutive_timeouts{unit="HEWLETT-PACKARD,Z3816A.*} 0$' <<<"$page" || fail "time-outs in a row: $page"

kill -TERM "$recpid"
status=0
wait "$recpid" || status=$?
[ "$status" -eq 0 ] || fail "recorder exit status $status after SIGTERM: $(cat "$work/rec.err")"
grep -q "kavrel-tool record: stopped" "$work/rec.out" || fail "no clean stop: $(cat "$work/rec.out")"
# One line per sample, the same values the data file got.
samples=$(grep -c ' PPS-TI ' "$work/rec.out" || true)
[ "$samples" -ge "$n" ] || fail "$samples sample lines for $n data lines"
grep -E -q '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} PPS-TI [+-]?[0-9]\.[0-9]{3}E[+-][0-9]+ EFC [0-9.+-]+ HUP [0-9.E+-]+ tracked [0-9]+ visible [0-9]+ state LOCK$' \
  "$work/rec.out" || fail "sample lines: $(cat "$work/rec.out")"
[ -f "$rec/kavrel.lock" ] || fail "no lock file"
[ -s "$rec/kavrel.lock" ] && fail "lock note left after a clean stop"
[ -f "$rec/kavrel.ini" ] || fail "learned horizon not saved to kavrel.ini"
grep -q '^Az\[' "$rec/kavrel.ini" || fail "no horizon in kavrel.ini: $(cat "$rec/kavrel.ini")"
grep -q '^Device=' "$rec/kavrel.ini" && fail "the recorder stored its --device"

# The lines are the desktop program's: five fields in the data-file format, TAB separated, CR LF.
bad=$(data_line_errors "$rec"/KavrelData*CW*.Txt)
[ "$bad" -eq 0 ] || fail "$bad badly formatted data lines"

# A receiver that never answers: the time-outs of the link show on the page, all of them in a row.
start_tcp_sim silent --family silent
mkdir "$work/silent"
"$tool" record --dir "$work/silent" --device "tcp://127.0.0.1:$sim_port" --metrics 0 -q \
  >/dev/null 2>"$work/silent.err" &
silent=$!
pids+=($silent)
for _ in $(seq 50); do grep -q "metrics on port" "$work/silent.err" && break; sleep 0.1; done
sport=$(sed -n 's/.*metrics on port \([0-9]*\).*/\1/p' "$work/silent.err" | head -1)
[ -n "$sport" ] || fail "no metrics port for the silent receiver: $(cat "$work/silent.err")"
total=0
for _ in $(seq 300); do
  spage=$(curl -s --max-time 5 "http://127.0.0.1:$sport/metrics")
  total=$(sed -n 's/^kavrel_timeouts_total{.*} \([0-9]*\)$/\1/p' <<<"$spage")
  [ "${total:-0}" -ge 3 ] && break
  sleep 0.1
done
[ "${total:-0}" -ge 3 ] || fail "fewer than three time-outs counted: $spage"
row=$(sed -n 's/^kavrel_consecutive_timeouts{.*} \([0-9]*\)$/\1/p' <<<"$spage")
[ "$row" -ge 3 ] && [ "$row" -le "$total" ] || fail "time-outs in a row '$row' of $total: $spage"
grep -q '^kavrel_samples_total{.*} 0$' <<<"$spage" || fail "samples from a receiver that never answered: $spage"
kill -TERM "$silent"
wait "$silent" || fail "recorder of the silent receiver ended with status $?"

# The desktop program in that folder, on the same network receiver, reloads the recorded samples.
n=$(data_lines)  # all the recorder wrote up to its stop
if [ -x "$kavrel" ]; then
  printf '[Serial]\r\nDevice=tcp://127.0.0.1:%s\r\n' "$simport" >>"$rec/kavrel.ini"
  QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="kavrel.main.info=true" "$kavrel" --dir "$rec" 2>"$work/desk.err" &
  desk=$!
  pids+=($desk)
  for _ in $(seq 450); do
    [ "$(data_lines)" -gt "$n" ] && break
    kill -0 "$desk" 2>/dev/null || fail "kavrel ended early: $(cat "$work/desk.err")"
    sleep 0.1
  done
  kill -TERM "$desk"; wait "$desk" || true
  reloaded=$(sed -n 's/.*history reloaded: \([0-9]*\) points.*/\1/p' "$work/desk.err" | head -1)
  [ -n "$reloaded" ] && [ "$reloaded" -ge "$n" ] || fail "reloaded '$reloaded' points, expected at least $n"
  [ "$(data_lines)" -gt "$n" ] || fail "the desktop program added no line over TCP"
  bad=$(data_line_errors "$rec"/KavrelData*CW*.Txt)
  [ "$bad" -eq 0 ] || fail "$bad badly formatted lines after the desktop program"
  echo "ok: recorder wrote $n lines, desktop program reloaded $reloaded points and went on over TCP"
else
  echo "ok: recorder wrote $n lines (desktop program not built)"
fi
