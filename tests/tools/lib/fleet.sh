# shellcheck shell=bash disable=SC2154  # work, tool and pids come from common.sh
# Sourced after common.sh by the tests of the fleet examples (alert rules, dashboard, Prometheus):
# reading the PromQL expressions out of the shipped files, the metric names out of an expression,
# and a recorder with its metrics page.

# A test stopped from outside (ctest's time limit, Ctrl-C) still runs the clean-up of common.sh.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# dashboard_exprs FILE: the dashboard's query expressions, one per line (each with its line ends
# joined), with Grafana's variables given values that Prometheus accepts.
dashboard_exprs() {
  jq -r '.. | objects | select(has("expr")) | .expr | gsub("\n"; " ")' "$1" |
    sed -e 's/\$__rate_interval/1m/g; s/\$__interval/1m/g; s/\$__range/1h/g' -e 's/\$[A-Za-z_]*/.*/g'
}

# dashboard_variable_metrics FILE: the metrics the template variables read (label_values(METRIC, LABEL)).
dashboard_variable_metrics() {
  jq -r '.templating.list[] | select(.type == "query") | (.query.query? // .query)' "$1" |
    sed -n 's/^ *label_values( *\([A-Za-z_:][A-Za-z0-9_:]*\).*/\1/p'
}

# rule_exprs FILE: the `expr:` of every rule, one per line. Ends the script when a rule's
# expression is not on its own line (it would be missed).
rule_exprs() {
  local exprs rules
  exprs=$(sed -n 's/^ *expr: *\(.*[^ ]\) *$/\1/p' "$1")
  rules=$(grep -Ec '^ *- (alert|record):' "$1" || true)
  [ "$(grep -c . <<<"$exprs")" -eq "$rules" ] || fail "$1: $rules rules but these one-line expressions: $exprs"
  echo "$exprs"
}

# promql_metric_names: the metric names the PromQL expressions on stdin (one a line) read, one a
# line, sorted: the identifiers left after taking out strings, label matchers, ranges, grouping
# lists, function and aggregation names (an identifier before "("), keywords, numbers and
# durations.
promql_metric_names() {
  sed -E -e 's/"([^"\\]|\\.)*"//g' -e "s/'([^'\\\\]|\\\\.)*'//g" \
    -e 's/\{[^}]*\}/ /g' -e 's/\[[^]]*\]/ /g' \
    -e 's/\b(by|without|on|ignoring|group_left|group_right)[[:space:]]*\([^)]*\)/ /g' \
    -e 's/[A-Za-z_][A-Za-z0-9_:]*[[:space:]]*\(/ (/g' \
    -e 's/(^|[^A-Za-z0-9_:.])[0-9][0-9.]*([eE][+-]?[0-9]+)?((ms|[smhdwy])[0-9]*)*/\1 /g' |
    grep -oE '[A-Za-z_:][A-Za-z0-9_:]*' |
    grep -vxE 'and|or|unless|bool|offset|by|without|on|ignoring|group_left|group_right|inf|nan|Inf|NaN' |
    sort -u
}

# served_metric_names PAGE: the metric names that have a sample on a metrics page.
served_metric_names() {
  grep -v '^#' <<<"$1" | grep -oE '^[A-Za-z_:][A-Za-z0-9_:]*' | sort -u
}

# start_recorder NAME DEVICE [OPTION...]: kavrel-tool record into $work/NAME with a metrics page on
# a free port, in this shell (the clean-up stops it); sets rec_pid and metrics_port. Its stdout and
# stderr go to $work/NAME.out and NAME.err.
start_recorder() {
  local name=$1 device=$2
  shift 2
  mkdir -p "$work/$name"
  : >"$work/$name.err"  # there before the background job opens it, for the look below
  "$tool" record --dir "$work/$name" --device "$device" --metrics 127.0.0.1:0 "$@" \
    >"$work/$name.out" 2>"$work/$name.err" &
  rec_pid=$!
  pids+=("$rec_pid")
  metrics_port=
  for _ in $(seq 100); do
    metrics_port=$(sed -n 's/.*metrics on port \([0-9]*\).*/\1/p' "$work/$name.err" | head -1)
    [ -n "$metrics_port" ] && return 0
    kill -0 "$rec_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "recorder $name has no metrics page: $(cat "$work/$name.err")"
}

# wait_for_page_metric PORT METRIC [TENTHS]: prints the metrics page once METRIC has a sample on it
# (at most TENTHS tenths of a second, default 600); false if it never does.
wait_for_page_metric() {
  local port=$1 metric=$2 tenths=${3:-600} page
  for _ in $(seq "$tenths"); do
    page=$(curl -s --max-time 5 "http://127.0.0.1:$port/metrics" || true)
    if grep -q "^$metric{" <<<"$page"; then
      echo "$page"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
