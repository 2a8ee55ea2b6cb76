#!/usr/bin/env bash
# The recorder's alarms reach people: each one goes to the system log (a test socket stands in for
# the journal's /dev/log) with its priority, warning for leaving lock and notice for the return, and
# runs the user's program with the alarm in its environment; a program that hangs is ended at its
# time limit while the recording goes on, and one that is missing is reported.
set -euo pipefail
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh" "$1"
need "$tool" "$sim"
command -v python3 >/dev/null || fail "python3 not installed (scripts/install-deps.sh)"

expect_bad() {
  local text=$1; shift
  if "$tool" record "$@" >"$work/out" 2>"$work/err"; then fail "record $* did not fail"; fi
  grep -q -- "$text" "$work/err" || fail "record $*: no '$text' in: $(cat "$work/err")"
}
expect_bad "--on-alarm needs the absolute path of a program" --on-alarm relative/hook
expect_bad "--syslog-socket needs a path" --syslog-socket ""

# The system log: a datagram socket whose every message becomes a line of syslog.txt.
python3 - "$work/log.sock" "$work/syslog.txt" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
with open(sys.argv[2], "ab", buffering=0) as out:
    while True:
        out.write(s.recv(65536) + b"\n")
PY
pids+=($!)
for _ in $(seq 50); do [ -S "$work/log.sock" ] && break; sleep 0.1; done

# The user's program: records its environment, one file per alarm kind.
cat >"$work/hook" <<HOOK
#!/bin/sh
env | grep '^KAVREL_' | sort >"$work/hook-\$KAVREL_ALARM_KIND.env"
HOOK
chmod +x "$work/hook"

# Three recorders at once. "main": a unit that leaves lock 15 s after start and is back 30 s later,
# with the program that records its environment. "hang": a program that hangs, on a unit that leaves
# lock at 12 s (in holdover it still answers, so lines are written while the program hangs).
# "missing": a program that is not there.
# The fraction makes its sleep this run's own, so the check below sees no other run's.
hang_sleep="sleep 300.$$"
printf '#!/bin/sh\n%s\n' "$hang_sleep" >"$work/hang"
chmod +x "$work/hang"
declare -A program=([main]=$work/hook [hang]=$work/hang [missing]=$work/no-such-program)
declare -A script=([main]=0:LOCK,15:HOLD,45:LOCK [hang]=0:LOCK,12:HOLD [missing]=0:LOCK,12:HOLD)
declare -A recpid
for kind in main hang missing; do
  start_tcp_sim "sim-$kind" --family z3816 --fast --state-script "${script[$kind]}"
  mkdir "$work/rec-$kind"
  "$tool" record -q --dir "$work/rec-$kind" --device "tcp://127.0.0.1:$sim_port" --on-alarm "${program[$kind]}" \
    --syslog-socket "$work/log.sock" >"$work/$kind.out" 2>"$work/$kind.err" &
  recpid[$kind]=$!
  pids+=($!)
done
rec=$work/rec-main
finished() {
  [ -s "$work/hook-back-in-lock.env" ] && grep -q "still running after 30 s" "$work/hang.err" &&
    grep -q "cannot start" "$work/missing.err"
}
for _ in $(seq 1800); do
  finished && break
  for kind in main hang missing; do
    kill -0 "${recpid[$kind]}" 2>/dev/null || fail "recorder $kind ended early: $(cat "$work/$kind.err")"
  done
  sleep 0.1
done
[ -s "$work/hook-left-lock.env" ] || fail "no left-lock run of the program: $(cat "$work/main.err")"
[ -s "$work/hook-back-in-lock.env" ] || fail "no back-in-lock run of the program: $(cat "$work/main.err")"
grep -qx "KAVREL_ALARM_TEXT=Alarm: the reference has left lock" "$work/hook-left-lock.env" ||
  fail "left-lock environment: $(cat "$work/hook-left-lock.env")"
grep -q "^KAVREL_UNIT=HEWLETT-PACKARD,Z3816A" "$work/hook-left-lock.env" || fail "no unit: $(cat "$work/hook-left-lock.env")"
grep -qx "KAVREL_DIR=$rec" "$work/hook-left-lock.env" || fail "no folder: $(cat "$work/hook-left-lock.env")"
grep -Eqx "KAVREL_ALARM_TIME=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]0Z" "$work/hook-left-lock.env" ||
  fail "no time: $(cat "$work/hook-left-lock.env")"
# Priorities: daemon.warning is <28>, daemon.notice <29>.
grep -q "^<28>.* kavrel-tool\[[0-9]*\]: Alarm: the reference has left lock (HEWLETT-PACKARD,Z3816A.*, $rec)" \
  "$work/syslog.txt" || fail "no warning in the system log: $(cat "$work/syslog.txt")"
grep -q '^<29>.* kavrel-tool\[[0-9]*\]: Alarm: the reference is back in lock' "$work/syslog.txt" ||
  fail "no notice in the system log: $(cat "$work/syslog.txt")"
grep -q "Alarm: the reference has left lock" "$rec/KavrelStatus.Txt" || fail "no alarm line in the status log"

grep -q "Alarm program $work/no-such-program: cannot start: No such file or directory" "$work/missing.err" ||
  fail "missing program not reported: $(cat "$work/missing.err")"
grep -q "Alarm program $work/hang: still running after 30 s, ended" "$work/hang.err" ||
  fail "hung program not ended: $(cat "$work/hang.err" "$work/rec-hang/KavrelStatus.Txt")"
# The cycles went on while the program hung.
lines=$(cat "$work/rec-hang"/KavrelData*CW*.Txt | wc -l)
[ "$lines" -ge 3 ] || fail "only $lines data lines while the program hung"
if pgrep -fx "$hang_sleep" >/dev/null; then fail "the hung program is still running"; fi
for kind in main hang missing; do
  kill -TERM "${recpid[$kind]}"
  wait "${recpid[$kind]}" || fail "recorder $kind did not end cleanly"
done
echo "record_alarms: ok"
