#!/usr/bin/env bash
# The recorder as chrony's reference clock, end to end: kavrel-sim on a pseudo-terminal (a locked
# unit that leaves its lock after a while), kavrel-tool record with --chrony-sock, and a chronyd of
# its own (-x: it never touches the system clock) with a temporary configuration: the SOCK refclock,
# no NTP port, a command socket, pid file and drift file in the test's folder. A chrony service of
# the system is not touched. chronyc shows the source with its samples and offset; the figures
# printed are the offsets' mean and spread over the run, from the recorder and from chronyd; after
# the unit left its lock no further sample reaches chronyd.
set -euo pipefail
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh" "$1"
need "$tool" "$sim"
chronyd=$(command -v chronyd || echo /usr/sbin/chronyd)
chronyc=$(command -v chronyc || echo /usr/bin/chronyc)
[ -x "$chronyd" ] && [ -x "$chronyc" ] || fail "chrony not installed (scripts/install-deps.sh installs it)"

locked_sec=${KAVREL_TIMESERVER_LOCKED_SEC:-95}
after_sec=40

# chronyd's own folder: its command socket's folder must be its user's alone.
cdir=$work/chrony
mkdir -m 0700 "$cdir"
sock=$work/kavr.sock
cat >"$cdir/chrony.conf" <<CONF
refclock SOCK $sock refid KAVR poll 4 filter 1
port 0
cmdport 0
bindcmdaddress $cdir/chronyd.sock
pidfile $cdir/chronyd.pid
driftfile $cdir/drift
CONF
# As root chronyd would drop to its system user; it stays the user it was started as here.
if [ "$(id -u)" -eq 0 ]; then user_opt=(-u root); else user_opt=(-U); fi
"$chronyd" -x -d -f "$cdir/chrony.conf" "${user_opt[@]}" >"$work/chronyd.log" 2>&1 &
pids+=($!)
chronydpid=$!
for _ in $(seq 50); do [ -S "$sock" ] && break; sleep 0.1; done
[ -S "$sock" ] || fail "chronyd made no socket: $(cat "$work/chronyd.log")"
cc() { "$chronyc" -h "$cdir/chronyd.sock" -n "$@"; }

# The unit: locked, UTC, leaves its lock after locked_sec (holdover from then on).
"$sim" --link "$work/tty" --unlock-at "$locked_sec" >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/tty" ] && break; sleep 0.1; done
[ -e "$work/tty" ] || fail "simulator made no link: $(cat "$work/sim.log")"

rec=$work/rec
mkdir "$rec"
# The simulated holdover shows "Present  1.0 us" (its uncertainty now): a bound below it makes leaving
# the lock stop the samples.
"$tool" record --dir "$rec" --device "$work/tty" --chrony-sock "$sock" --holdover-bound-us 0.5 \
  --metrics 127.0.0.1:0 >"$work/rec.out" 2>"$work/rec.err" &
recpid=$!
pids+=($recpid)

sent() { grep -c '^time-server sample' "$work/rec.out" || true; }
# Until the unit leaves its lock, plus the cycle that sees it.
deadline=$((SECONDS + locked_sec + 15))
while [ $SECONDS -lt $deadline ]; do
  kill -0 "$recpid" 2>/dev/null || fail "recorder ended: $(cat "$work/rec.err")"
  kill -0 "$chronydpid" 2>/dev/null || fail "chronyd ended: $(cat "$work/chronyd.log")"
  sleep 1
done
n_locked=$(sent)
[ "$n_locked" -ge 5 ] || fail "only $n_locked samples while locked: $(cat "$work/rec.out")"
grep -q 'time-server no sample: holdover beyond the bound' "$work/rec.out" ||
  fail "the recorder did not stop at the lost lock: $(tail -5 "$work/rec.out")"

echo "chronyc sources (while the last samples are fresh):"
cc sources | tee "$work/sources.txt"
cc sourcestats | tee "$work/sourcestats.txt"
csv=$(cc -c sources | grep ',KAVR,' || true)
[ -n "$csv" ] || fail "chronyd shows no KAVR source: $(cat "$work/sources.txt")"
# mode,state,name,stratum,poll,reach,lastrx,offset,measured offset,error
IFS=, read -r mode _state _name _stratum _poll reach lastrx offset _measured error <<<"$csv"
[ "$mode" = "#" ] || fail "KAVR is not a reference clock: $csv"
[ "$reach" != "0" ] || fail "KAVR never reached: $csv"
stats=$(cc -c sourcestats | grep '^KAVR,' || true)
# name,np,nr,span,frequency,freq skew,offset,std dev
IFS=, read -r _n np _nr _span _freq _skew c_offset c_sd <<<"$stats"
[ "${np:-0}" -ge 2 ] || fail "chronyd kept fewer than two KAVR samples: $stats"

# The recorder's own figures over the locked part of the run.
read -r count mean sd < <(grep '^time-server sample' "$work/rec.out" | sed 's/.*offset \([-+0-9.]*\) s.*/\1/' |
  awk '{n++; s+=$1; q+=$1*$1} END {m=s/n; v=q/n-m*m; if (v<0) v=0; printf "%d %.6f %.6f\n", n, m, sqrt(v)}')
echo "figures: recorder sent $count samples while locked; offset mean $mean s, spread (SD) $sd s"
echo "figures: chronyd KAVR: reach $reach, last rx ${lastrx}s ago, last offset $offset s (+/- $error), $np samples, offset $c_offset s, SD $c_sd s"
awk -v m="$mean" -v s="$sd" 'BEGIN { exit !(m > -0.05 && m < 0.05 && s < 0.02) }' ||
  fail "offsets too far from the on-time character: mean $mean, SD $sd: $(grep '^time-server' "$work/rec.out")"
awk -v o="$offset" 'BEGIN { exit !(o > -0.05 && o < 0.05) }' || fail "chronyd's offset of KAVR is $offset"

# After the lost lock: no further sample, chronyd's last sample grows old.
sleep "$after_sec"
n_after=$(sent)
[ "$n_after" -eq "$n_locked" ] || fail "$((n_after - n_locked)) samples after the lock was lost"
csv=$(cc -c sources | grep ',KAVR,')
IFS=, read -r _ _ _ _ _ _ lastrx_after _ <<<"$csv"
echo "after the lost lock: recorder samples $n_after (unchanged), chronyd last rx ${lastrx_after}s ago"
[ "${lastrx_after:-0}" -ge 30 ] || fail "chronyd got a sample after the lost lock: last rx $lastrx_after s ago"
# The health and the metrics page name the output.
mport=$(sed -n 's/.*metrics on port \([0-9]*\).*/\1/p' "$work/rec.err" | head -1)
[ -n "$mport" ] || fail "no metrics port: $(cat "$work/rec.err")"
page=$(curl -s --max-time 5 "http://127.0.0.1:$mport/metrics")
grep -q "^kavrel_time_server_samples_total{.*output=\"chrony\",target=\"$sock\"} $n_after\$" <<<"$page" ||
  fail "metrics page has no chrony output with $n_after samples: $page"
grep -q "^kavrel_time_server_up{.*output=\"chrony\".*} 1\$" <<<"$page" || fail "chrony output not up: $page"
echo "PASS"
