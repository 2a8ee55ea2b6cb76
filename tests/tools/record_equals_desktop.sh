#!/usr/bin/env bash
# kavrel-tool record and the desktop program write the same data lines for the same answers. Two
# simulators with --slot-values answer alike in each ten-second slot; the recorder polls one of
# them into folder A while the desktop program polls the other into folder B, for a few cycles at
# the same time. For every slot both recorded, the two lines must agree byte for byte in the four
# values, and the time stamps must fall into the same slot: each program stamps a sample with its
# own clock reading at the start of the cycle (the slot's first moment to the millisecond as that
# program saw it), so the two stamps differ by milliseconds. The desktop program started
# afterwards in folder A then reloads the recorder's lines.
set -euo pipefail
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh" "$1"
need "$tool" "$sim"
# Builds without windows (the thread-sanitizer pass) have no desktop program to compare with.
[ -x "$kavrel" ] || { echo "kavrel not built: nothing to compare with"; exit 77; }

export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES="kavrel.main.info=true"

# The second simulator starts a few seconds after the first: their time since start differs, so
# only the slot makes their answers alike.
start_tcp_sim sim_a --slot-values --fast
port_a=$sim_port
sleep 3
start_tcp_sim sim_b --slot-values --fast
port_b=$sim_port

a=$work/a
b=$work/b
mkdir "$a" "$b"
printf '[Serial]\r\nDevice=tcp://127.0.0.1:%s\r\n' "$port_b" >"$b/kavrel.ini"

"$tool" record --dir "$a" --device "tcp://127.0.0.1:$port_a" -q >"$work/rec.out" 2>"$work/rec.err" &
rec=$!
pids+=($rec)
"$kavrel" --dir "$b" 2>"$work/desk.err" &
desk=$!
pids+=($desk)

# The data lines of a folder as "slot TAB line" (the slot: ten-second periods since the MJD origin).
# A stamp may stand up to a millisecond before its slot (the program reads the second rounded to
# the millisecond), so the count is taken 20 ms late.
by_slot() { cat "$1"/KavrelData*CW*.Txt 2>/dev/null | tr -d '\r' | awk -F'\t' '{ printf "%d\t%s\n", int($1 * 8640 + 0.002), $0 }'; }
common_slots() { join -t $'\t' -j 1 <(by_slot "$a" | sort -k1,1) <(by_slot "$b" | sort -k1,1) | wc -l; }
for _ in $(seq 900); do
  [ "$(common_slots)" -ge 4 ] && break
  kill -0 "$rec" 2>/dev/null || fail "recorder ended early: $(cat "$work/rec.err")"
  kill -0 "$desk" 2>/dev/null || fail "kavrel ended early: $(cat "$work/desk.err")"
  sleep 0.1
done

stop() {
  local pid=$1 what=$2 log=$3 status=0
  kill -TERM "$pid"
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "$what exit status $status after SIGTERM: $(cat "$log")"
}
stop "$rec" recorder "$work/rec.err"
stop "$desk" kavrel "$work/desk.err"

by_slot "$a" | sort -k1,1 >"$work/a.slots"
by_slot "$b" | sort -k1,1 >"$work/b.slots"
join -t $'\t' -j 1 "$work/a.slots" "$work/b.slots" >"$work/pairs"
pairs=$(wc -l <"$work/pairs")
[ "$pairs" -ge 4 ] || fail "only $pairs slots recorded by both: $(cat "$work/a.slots" "$work/b.slots")"
# No slot twice in a folder: one line per cycle.
[ -z "$(cut -f1 "$work/a.slots" | uniq -d)" ] || fail "a slot twice in the recorder's lines"
[ -z "$(cut -f1 "$work/b.slots" | uniq -d)" ] || fail "a slot twice in the desktop program's lines"
# A pair is: slot, then the recorder's five fields, then the desktop program's five.
awk -F'\t' '{
    if ($3 != $8 || $4 != $9 || $5 != $10 || $6 != $11) { print "slot " $1 " differs:\n  recorder " $2 "\t" $3 "\t" $4 "\t" $5 "\t" $6 "\n  kavrel   " $7 "\t" $8 "\t" $9 "\t" $10 "\t" $11; bad = 1 }
    d = ($2 - $7) * 86400; if (d < -1 || d > 1) { print "slot " $1 ": stamps " d " s apart"; bad = 1 }
  } END { exit bad }' "$work/pairs" || fail "the recorder's lines are not the desktop program's"
# The slots differ from each other, so that equal lines cannot come from a value held still.
distinct=$(cut -f3 "$work/pairs" | sort -u | wc -l)
[ "$distinct" -ge 3 ] || fail "only $distinct different PPS TI values in $pairs slots"
# Byte for byte the same line format, CR LF included.
for folder in "$a" "$b"; do
  bad=$(data_line_errors "$folder"/KavrelData*CW*.Txt)
  [ "$bad" -eq 0 ] || fail "$bad badly formatted data lines in $folder"
done
n=$(cat "$a"/KavrelData*CW*.Txt | wc -l)

# The desktop program started in folder A reloads the recorder's lines and goes on polling there.
printf '[Serial]\r\nDevice=tcp://127.0.0.1:%s\r\n' "$port_a" >>"$a/kavrel.ini"
"$kavrel" --dir "$a" 2>"$work/reload.err" &
desk=$!
pids+=($desk)
for _ in $(seq 450); do
  grep -q "sample handled: data line written" "$work/reload.err" && break
  kill -0 "$desk" 2>/dev/null || fail "kavrel ended early: $(cat "$work/reload.err")"
  sleep 0.1
done
stop "$desk" kavrel "$work/reload.err"
grep -q "viewer" "$work/reload.err" && fail "kavrel opened folder A as a viewer: $(cat "$work/reload.err")"
reloaded=$(sed -n 's/.*history reloaded: \([0-9]*\) points.*/\1/p' "$work/reload.err" | head -1)
[ -n "$reloaded" ] && [ "$reloaded" -ge "$n" ] || fail "reloaded '$reloaded' points, expected at least $n"
grep -q "sample handled: data line written" "$work/reload.err" || fail "kavrel added no line in folder A"
echo "ok: $pairs slots recorded by both with equal values ($distinct PPS TI values), $n recorder lines, $reloaded points reloaded"
