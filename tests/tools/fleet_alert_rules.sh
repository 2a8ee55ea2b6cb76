#!/usr/bin/env bash
# The shipped Prometheus alerting rules: promtool accepts the file, and promtool's rule tests
# (tests/data/prometheus/kavrel-alerts-test.yml: input series and the alerts expected from them)
# pass. Every rule of the file has a test there. Skipped (77) where promtool is not installed.
set -euo pipefail
source=$2
rules=$source/packaging/kavrel-alerts.yml
cases=$source/tests/data/prometheus/kavrel-alerts-test.yml
command -v promtool >/dev/null || { echo "SKIP: promtool not installed (Debian package prometheus)"; exit 77; }

promtool check rules "$rules" || { echo "FAIL: promtool check rules"; exit 1; }
# promtool reads rule_files relative to the test file.
promtool test rules "$cases" || { echo "FAIL: promtool test rules"; exit 1; }

rule_names=$(sed -n 's/^ *- alert: *\([A-Za-z]*\) *$/\1/p' "$rules" | sort -u)
tested=$(sed -n 's/^ *alertname: *\([A-Za-z]*\) *$/\1/p' "$cases" | sort -u)
[ -n "$rule_names" ] || { echo "FAIL: no alert names read from $rules"; exit 1; }
untested=$(comm -23 <(echo "$rule_names") <(echo "$tested"))
[ -z "$untested" ] || { echo "FAIL: rules without a test: $untested"; exit 1; }
# Each tested rule is seen firing at least once (a test of no alerts only would pass anything).
for name in $rule_names; do
  awk -v n="$name" '/alertname:/ { cur = $2 } /exp_labels:/ && cur == n { found = 1 } END { exit !found }' "$cases" ||
    { echo "FAIL: $name is never expected to fire"; exit 1; }
done
echo "ok: $(echo "$rule_names" | wc -l) rules checked and tested: $(paste -sd" " <<<"$rule_names")"
