#!/usr/bin/env bash
# The recorder in a folder others may write into (a group-writable /var/lib/kavrel): a status log
# planted as a symbolic link is refused and said once on standard error, its target left as it was,
# while the data lines go on; and the alarm program named by a settings file the group may write is
# not run, with the reason on standard error.
set -euo pipefail
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh" "$1"
need "$tool" "$sim"

rec=$work/rec
mkdir "$rec"
printf 'the service user'"'"'s own file\n' >"$work/precious"
ln -s "$work/precious" "$rec/KavrelStatus.Txt"
cat >"$work/hook" <<HOOK
#!/bin/sh
touch "$work/hook-ran"
HOOK
chmod +x "$work/hook"
printf '[Desktop]\r\nAlarmProgram=%s\r\n' "$work/hook" >"$rec/kavrel.ini"
chmod 0664 "$rec/kavrel.ini"

# A unit that leaves lock after 12 s: the alarm that would run the program.
start_tcp_sim sim --family z3816 --fast --state-script 0:LOCK,12:HOLD
"$tool" record --dir "$rec" --device "tcp://127.0.0.1:$sim_port" --syslog-socket "$work/no-log.sock" \
  >"$work/rec.out" 2>"$work/rec.err" &
recpid=$!
pids+=($!)
for _ in $(seq 600); do
  grep -q "Alarm: the reference has left lock" "$work/rec.out" && break
  kill -0 "$recpid" 2>/dev/null || fail "recorder ended early: $(cat "$work/rec.err")"
  sleep 0.1
done
grep -q "Alarm: the reference has left lock" "$work/rec.out" || fail "no alarm: $(cat "$work/rec.out")"
# The recording goes on beside the refused log: a few more lines.
for _ in $(seq 300); do
  [ "$(cat "$rec"/KavrelData*CW*.Txt 2>/dev/null | wc -l)" -ge 3 ] && break
  sleep 0.1
done
kill -TERM "$recpid"
wait "$recpid" || fail "recorder did not end cleanly: $(cat "$work/rec.err")"

[ "$(cat "$work/precious")" = "the service user's own file" ] || fail "the link's target was written: $(cat "$work/precious")"
[ -L "$rec/KavrelStatus.Txt" ] || fail "the planted link was replaced"
told="Not written: $rec/KavrelStatus.Txt: a symbolic link: refused, nothing is written through a link"
[ "$(grep -c "$told" "$work/rec.err")" = 1 ] || fail "the refused status log not said once: $(cat "$work/rec.err")"
lines=$(cat "$rec"/KavrelData*CW*.Txt | wc -l)
[ "$lines" -ge 3 ] || fail "only $lines data lines beside the refused log"
grep -q "Alarm program $work/hook not run: the settings file $rec/kavrel.ini is not this user's alone (its group may write it (mode 0664))" \
  "$work/rec.err" || fail "the refused alarm program not said: $(cat "$work/rec.err")"
[ ! -e "$work/hook-ran" ] || fail "the alarm program of a group-writable settings file ran"
if grep -q "AlarmProgram=$work/hook" "$rec/kavrel.ini"; then fail "the refused entry was saved again"; fi
echo "record_shared_folder: ok"
