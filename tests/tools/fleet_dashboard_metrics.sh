#!/usr/bin/env bash
# The shipped Grafana dashboard and alert rules read only metrics that the recorder serves: a real
# kavrel-tool record against kavrel-sim serves its metrics page, and every metric name in the
# dashboard's queries, its unit selector and the rules' expressions has a sample there (`up`, the
# one Prometheus makes itself for each target, excepted). The dashboard's expressions are valid
# PromQL (promtool checks them as recording rules), the page passes promtool's lint, and the
# dashboard has the panels a fleet view needs with the unit selector in every query.
# Skipped (77) where promtool is not installed.
set -euo pipefail
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh" "$1"
# shellcheck source=lib/fleet.sh
source "$(dirname "$0")/lib/fleet.sh"
source_dir=$2
dashboard=$source_dir/packaging/kavrel-grafana-dashboard.json
rules=$source_dir/packaging/kavrel-alerts.yml
need "$tool" "$sim"
command -v promtool >/dev/null || { echo "SKIP: promtool not installed (Debian package prometheus)"; exit 77; }

# The name extraction itself, on expressions with every construct it has to see past.
check_names() {
  local expr=$1 want=$2 got
  got=$(promql_metric_names <<<"$expr" | paste -sd' ')
  [ "$got" = "$want" ] || fail "names of '$expr': '$got', expected '$want'"
}
check_names 'kavrel_efc{unit=~"$unit"}' 'kavrel_efc'
check_names 'sum by (unit) (rate(a_total{x="y}",z=~"b{2}"}[5m])) / on(unit) group_left(version) b_info' 'a_total b_info'
check_names 'max_over_time(abs(c)[1h:]) * 1e9 > 1.5e-3 or d offset 1h30m unless e == bool 0' 'c d e'
check_names 'time() - kavrel_last_sample_timestamp_seconds > 120' 'kavrel_last_sample_timestamp_seconds'

jq -e . "$dashboard" >/dev/null || fail "$dashboard is not JSON"
dash_exprs=$(dashboard_exprs "$dashboard")
rule_list=$(rule_exprs "$rules")
[ -n "$dash_exprs" ] || fail "no queries in the dashboard"

# Valid PromQL: the dashboard's expressions as recording rules for promtool.
{
  echo 'groups:'
  echo '  - name: dashboard'
  echo '    rules:'
  i=0
  while IFS= read -r e; do
    i=$((i + 1))
    printf '      - record: dashboard_query_%d\n        expr: %s\n' "$i" "$(jq -Rn --arg e "$e" '$e')"
  done <<<"$dash_exprs"
} >"$work/dashboard-rules.yml"
promtool check rules "$work/dashboard-rules.yml" >"$work/promtool.out" 2>&1 ||
  fail "dashboard queries are not valid PromQL: $(cat "$work/promtool.out")"

# Every query names a metric and selects the units of the selector.
while IFS= read -r e; do
  [ -n "$(promql_metric_names <<<"$e")" ] || fail "query reads no metric: $e"
done <<<"$dash_exprs"
without_selector=$(jq -r '.. | objects | select(has("expr")) | .expr | select(contains("unit=~\"$unit\"") | not)' "$dashboard")
[ -z "$without_selector" ] || fail "queries without the unit selector: $without_selector"
jq -e '.templating.list[] | select(.name == "unit" and .type == "query" and .multi == true and .includeAll == true)' \
  "$dashboard" >/dev/null || fail "no unit selector for one or several units"
# The panels of a fleet view, each by the metric it shows.
for pair in 'state-timeline kavrel_receiver_state' 'timeseries kavrel_pps_ti_seconds' 'timeseries kavrel_efc' \
  'timeseries kavrel_holdover_uncertainty_seconds' 'timeseries kavrel_satellites_tracked' \
  'timeseries kavrel_satellites_visible' 'timeseries kavrel_last_sample_age_seconds'; do
  read -r type metric <<<"$pair"
  jq -e --arg t "$type" --arg m "$metric" \
    '[.panels[] | select(.type == $t) | .targets[].expr | select(test($m + "[{ ]"))] | length > 0' "$dashboard" \
    >/dev/null || fail "no $type panel shows $metric"
done
# Several units side by side: panels repeated for each selected unit.
jq -e '[.panels[] | select(.repeat == "unit")] | length > 0' "$dashboard" >/dev/null ||
  fail "no panel repeated per unit"

used=$( (
  echo "$dash_exprs"
  echo "$rule_list"
) | promql_metric_names)
used=$( (
  echo "$used"
  dashboard_variable_metrics "$dashboard"
) | sort -u)

# The page of a real recorder, after its first locked sample.
start_tcp_sim sim --family z3816
start_recorder rec "tcp://127.0.0.1:$sim_port" -q
page=$(wait_for_page_metric "$metrics_port" kavrel_pps_ti_seconds) ||
  fail "no sample on the metrics page: $(cat "$work/rec.err")"
promtool check metrics <<<"$page" >"$work/lint.out" 2>&1 || fail "promtool check metrics: $(cat "$work/lint.out")"
served=$(served_metric_names "$page")

missing=$(comm -23 <(echo "$used") <(printf '%s\nup\n' "$served" | sort -u))
[ -z "$missing" ] || fail "read by the dashboard or the rules but not served: $(paste -sd" " <<<"$missing")"
unused=$(comm -13 <(echo "$used") <(echo "$served"))
echo "ok: $(grep -c . <<<"$dash_exprs") dashboard queries and $(grep -c . <<<"$rule_list") rule expressions read" \
  "$(grep -c . <<<"$used") metrics, all served ($(grep -c . <<<"$served") served; not shown: ${unused:-none})"
