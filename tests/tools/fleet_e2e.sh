#!/usr/bin/env bash
# The fleet end to end: two kavrel-sim receivers, two kavrel-tool record recorders with metrics
# pages, and a real Prometheus server (Debian's /usr/bin/prometheus on a free port, its storage in
# the temporary folder, scraping both pages every second and evaluating the shipped alert rules
# every second). Through Prometheus's HTTP API the test finds both units' PPS TI series with the
# values the recorders wrote into their data files, sees no alert while both are locked, and sees
# KavrelLeftLock fire for the receiver told to leave lock (kavrel-sim --unlock-at) and for no
# other. Every dashboard query then returns data from the stored series.
#
# The rules are loaded from a copy of packaging/kavrel-alerts.yml in which every `for:` duration
# is rewritten to 1s (the shipped durations are minutes); the expressions are the shipped ones.
# Prints the scrapes done, the series found and the time from the unlock to the firing alert.
# A scrape that runs out of its 1 s is allowed (at most one in ten: the machine may be loaded);
# any other scrape failure is not.
# Skipped (77) only where prometheus is not installed.
set -euo pipefail
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh" "$1"
# shellcheck source=lib/fleet.sh
source "$(dirname "$0")/lib/fleet.sh"
source_dir=$2
need "$tool" "$sim"
prometheus=$(command -v prometheus || true)
[ -n "$prometheus" ] || { echo "SKIP: prometheus not installed (Debian package prometheus)"; exit 77; }

unlock_at=45  # seconds after B's simulator starts: several locked samples come before

# Two receivers, each with its own recorder and metrics page, answering different values (their
# seeds differ). B's simulator counts its unlock time from its start, taken here just before it
# is launched.
start_tcp_sim sim-a --family z3815
sim_a=$sim_port
b_launched=$(date +%s.%N)
start_tcp_sim sim-b --family z3816 --seed 2 --unlock-at "$unlock_at"
sim_b=$sim_port
unlock_time=$(awk -v t="$b_launched" -v u="$unlock_at" 'BEGIN { printf "%.3f", t + u }')
start_recorder rec-a "tcp://127.0.0.1:$sim_a"
port_a=$metrics_port
start_recorder rec-b "tcp://127.0.0.1:$sim_b"
port_b=$metrics_port
target_a=127.0.0.1:$port_a
target_b=127.0.0.1:$port_b

# The shipped rules with every `for:` shortened to 1s, nothing else changed.
rules=$work/kavrel-alerts.yml
sed -E 's/^( *for:).*/\1 1s/' "$source_dir/packaging/kavrel-alerts.yml" >"$rules"
changed=$(diff "$source_dir/packaging/kavrel-alerts.yml" "$rules" | grep -c '^>' || true)
other=$(diff "$source_dir/packaging/kavrel-alerts.yml" "$rules" | grep '^>' | grep -vc '^> *for: 1s$' || true)
[ "$changed" -gt 0 ] && [ "$other" -eq 0 ] || fail "the rules copy changed $changed lines, $other of them not a for:"

cat >"$work/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  scrape_timeout: 1s
  evaluation_interval: 1s
rule_files:
  - $rules
scrape_configs:
  - job_name: kavrel
    static_configs:
      - targets: ['$target_a', '$target_b']
YAML
command -v promtool >/dev/null && { promtool check config "$work/prometheus.yml" >"$work/check.out" 2>&1 ||
  fail "promtool check config: $(cat "$work/check.out")"; }

# Prometheus on a free port: a port taken between the look and the start makes it end at once,
# and another port is tried.
prom_port=
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  ss -Hltn "sport = :$port" 2>/dev/null | grep -q . && continue
  "$prometheus" --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
    --web.listen-address="127.0.0.1:$port" --log.level=debug >"$work/prometheus.log" 2>&1 &
  prom_pid=$!
  pids+=("$prom_pid")
  for _ in $(seq 200); do
    if curl -sf --max-time 2 "http://127.0.0.1:$port/-/ready" >/dev/null 2>&1; then
      prom_port=$port
      break 2
    fi
    kill -0 "$prom_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$prom_pid" 2>/dev/null || true
  wait "$prom_pid" 2>/dev/null || true
done
[ -n "$prom_port" ] || fail "prometheus did not start: $(tail -20 "$work/prometheus.log")"
api=http://127.0.0.1:$prom_port/api/v1

# prom_query EXPR [TIME]: the result list of an instant query, as JSON.
prom_query() {
  local answer
  answer=$(curl -s --max-time 5 -G --data-urlencode "query=$1" ${2:+--data-urlencode "time=$2"} "$api/query") ||
    fail "no answer from prometheus to $1"
  jq -e '.status == "success"' >/dev/null <<<"$answer" || fail "query $1: $answer"
  jq -c '.data.result' <<<"$answer"
}
# firing_alerts: the firing alerts as lines NAME<TAB>UNIT<TAB>INSTANCE.
firing_alerts() {
  curl -s --max-time 5 "$api/alerts" |
    jq -r '.data.alerts[] | select(.state == "firing") | [.labels.alertname, .labels.unit // "", .labels.instance] | @tsv'
}

# Both units' PPS TI series.
series=
for _ in $(seq 600); do
  series=$(prom_query 'kavrel_pps_ti_seconds{job="kavrel"}')
  [ "$(jq length <<<"$series")" -eq 2 ] && break
  sleep 0.1
done
[ "$(jq length <<<"$series")" -eq 2 ] ||
  fail "PPS TI series in prometheus: $series; recorders: $(cat "$work/rec-a.err" "$work/rec-b.err")"
unit_a=$(jq -r --arg i "$target_a" '.[] | select(.metric.instance == $i) | .metric.unit' <<<"$series")
unit_b=$(jq -r --arg i "$target_b" '.[] | select(.metric.instance == $i) | .metric.unit' <<<"$series")
[ -n "$unit_a" ] && [ -n "$unit_b" ] && [ "$unit_a" != "$unit_b" ] || fail "units '$unit_a' and '$unit_b': $series"

# The value Prometheus holds for a unit is the PPS TI of the data line of the same sample: both
# series read at one instant come from one scrape, and the sample's time finds its line (field 1,
# a Modified Julian Date; the page gives the second the sample was stamped in).
check_values() {
  local name=$1 target=$2 at answer value stamp line
  for _ in $(seq 50); do
    at=$(date +%s.%N)
    answer=$(prom_query "{__name__=~\"kavrel_pps_ti_seconds|kavrel_last_sample_timestamp_seconds\",instance=\"$target\"}" "$at")
    value=$(jq -r '.[] | select(.metric.__name__ == "kavrel_pps_ti_seconds") | .value[1]' <<<"$answer")
    stamp=$(jq -r '.[] | select(.metric.__name__ == "kavrel_last_sample_timestamp_seconds") | .value[1]' <<<"$answer")
    if [ -n "$value" ] && [ -n "$stamp" ]; then
      line=$(cat "$work/$name"/KavrelData*CW*.Txt | tr -d '\r' |
        awk -F'\t' -v s="$stamp" '{ u = ($1 - 40587) * 86400; d = u - s; if (d < 0) d = -d; if (d < 1) print NR "\t" $2 }' |
        tail -1)
      if [ -n "$line" ]; then
        local last ppsti
        last=$(cat "$work/$name"/KavrelData*CW*.Txt | wc -l)
        ppsti=${line#*$'\t'}
        awk -v a="$value" -v b="$ppsti" 'BEGIN { d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b; exit !(d <= 1e-9 * m + 1e-21) }' ||
          fail "$name: prometheus has PPS TI $value, the data line of that sample $ppsti"
        echo "$name: PPS TI $value in prometheus = $ppsti on data line ${line%%$'\t'*} of $last"
        return 0
      fi
    fi
    sleep 0.2
  done
  fail "$name: no data line for the sample prometheus holds ($value at $stamp)"
}
check_values rec-a "$target_a"
check_values rec-b "$target_b"

# No alert about the receivers while both are locked (KavrelRecorderDown, about the scrapes, is
# left out: on a loaded machine a scrape can time out).
alerts=$(firing_alerts | grep -v '^KavrelRecorderDown' || true)
[ -z "$alerts" ] || fail "alerts firing before the unlock: $alerts; A: $(tail -2 "$work/rec-a.out"); B: $(tail -2 "$work/rec-b.out")"
now=$(date +%s.%N)
awk -v n="$now" -v u="$unlock_time" 'BEGIN { exit !(n < u) }' ||
  fail "the values were compared only after the unlock (test too slow); compare earlier"

# The state words a recorder's page gives at the moment, as Prometheus stored them (for messages).
state_words() {
  prom_query "kavrel_receiver_state{instance=\"$1\"} == 1" | jq -r '[.[].metric.state | "\"" + . + "\""] | join(", ")'
}

# B leaves lock: KavrelLeftLock fires for B, never for A.
fired_after=
deadline=$(awk -v u="$unlock_time" 'BEGIN { printf "%d", u + 90 }')
while [ "$(date +%s)" -lt "$deadline" ]; do
  alerts=$(firing_alerts)
  if grep -q "^KavrelLeftLock	$unit_a	" <<<"$alerts"; then fail "KavrelLeftLock for A, which stays locked (its state word $(state_words "$target_a")): $alerts; A: $(tail -4 "$work/rec-a.out")"; fi
  if grep -qxF "KavrelLeftLock	$unit_b	$target_b" <<<"$alerts"; then
    fired_after=$(awk -v n="$(date +%s.%N)" -v u="$unlock_time" 'BEGIN { printf "%.1f", n - u }')
    break
  fi
  sleep 0.2
done
[ -n "$fired_after" ] || fail "KavrelLeftLock did not fire for B within 90 s of the unlock; alerts: $(firing_alerts); B: $(tail -3 "$work/rec-b.out")"
awk -v f="$fired_after" 'BEGIN { exit !(f >= 0) }' ||
  fail "KavrelLeftLock fired ${fired_after} s before the unlock (B's state word $(state_words "$target_b")); B: $(tail -4 "$work/rec-b.out")"
# It fired for the state the simulator went to, as Prometheus stored it.
state_b=$(state_words "$target_b")
[ "$state_b" = '"HOLD"' ] || fail "B's state word at the alert is $state_b, not HOLD; B: $(tail -3 "$work/rec-b.out")"
grep -q ' state HOLD' "$work/rec-a.out" && fail "the recorder of A saw HOLD"

# Every dashboard query gives data from the stored series, and the unit selector lists both units.
dashboard=$source_dir/packaging/kavrel-grafana-dashboard.json
queries=0
while IFS= read -r e; do
  n=$(jq length <<<"$(prom_query "$e")")
  [ "$n" -gt 0 ] || fail "dashboard query gives nothing: $e"
  queries=$((queries + 1))
done <<<"$(dashboard_exprs "$dashboard")"
units=$(curl -s --max-time 5 -G --data-urlencode 'match[]=kavrel_build_info' "$api/label/unit/values" | jq -r '.data[]')
[ "$(sort <<<"$units")" = "$(printf '%s\n%s\n' "$unit_a" "$unit_b" | sort)" ] || fail "unit selector values: $units"

scrapes=$(prom_query 'sum(count_over_time(up{job="kavrel"}[1h]))' | jq -r '.[0].value[1]')
failed=$(prom_query 'sum(count_over_time(up{job="kavrel"}[1h])) - sum(sum_over_time(up{job="kavrel"}[1h]))' | jq -r '.[0].value[1]')
found=$(prom_query 'count({job="kavrel",__name__=~"kavrel_.+"})' | jq -r '.[0].value[1]')
names=$(prom_query 'count(count by (__name__) ({job="kavrel",__name__=~"kavrel_.+"}))' | jq -r '.[0].value[1]')
# A scrape may run out of its 1 s on a loaded machine; any other failure (refused, bad status, a
# page Prometheus cannot parse) is a fault, and so are time-outs in more than one scrape of ten.
errors=$(grep 'msg="Scrape failed"' "$work/prometheus.log" | sed 's/.* err=//' || true)
others=$(grep -v 'context deadline exceeded' <<<"$errors" | grep . || true)
[ -z "$others" ] || fail "scrapes failed: $others"
awk -v f="$failed" -v n="$scrapes" 'BEGIN { exit !(f * 10 <= n) }' || fail "$failed of $scrapes scrapes timed out"
echo "ok: $scrapes scrapes of 2 recorders ($failed timed out); $found kavrel series of $names metrics found;" \
  "KavrelLeftLock fired ${fired_after} s after the unlock of $unit_b; $queries dashboard queries answered"
