#!/usr/bin/env bash
# The recorder's systemd units: systemd-analyze accepts both (an instance of the template among
# them) without a word, the template keeps every hardening setting of the single unit, and its
# command line, with the instance's environment file put in the way systemd does (%S, %i,
# ${VAR} as one word, $VAR split at blanks, an unset $VAR gone), records from a simulator into
# the instance's folder and serves the metrics page on the file's port.
set -euo pipefail
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh" "$1"
# shellcheck source=lib/fleet.sh
source "$(dirname "$0")/lib/fleet.sh"
source_dir=$2
single=$source_dir/packaging/kavrel-record.service
template=$source_dir/packaging/kavrel-record@.service
need "$tool" "$sim"

# systemd's own check, on copies that start the built recorder (it looks for the program).
if command -v systemd-analyze >/dev/null; then
  mkdir "$work/units"
  built=$(realpath "$tool")
  sed "s#/usr/bin/kavrel-tool#$built#" "$single" >"$work/units/kavrel-record.service"
  sed "s#/usr/bin/kavrel-tool#$built#" "$template" >"$work/units/kavrel-record@rack1.service"
  for unit in "$work"/units/*.service; do
    out=$(cd "$work/units" && systemd-analyze verify "./$(basename "$unit")" 2>&1) ||
      fail "systemd-analyze verify $(basename "$unit"): $out"
    [ -z "$out" ] || fail "systemd-analyze verify $(basename "$unit"): $out"
  done
  verified="systemd-analyze accepts both"
else
  verified="systemd-analyze not installed: units not verified"
fi

# The single unit's hardening and stop settings, each in the template.
for key in User Group NoNewPrivileges ProtectSystem ProtectHome PrivateTmp KillSignal TimeoutStopSec Restart; do
  line=$(grep -E "^$key=" "$single") || fail "the single unit has no $key"
  grep -qxF "$line" "$template" || fail "the template lacks '$line'"
done
grep -qx 'StateDirectory=kavrel/%i' "$template" || fail "the template has no folder of its own per instance"
grep -qx 'EnvironmentFile=/etc/kavrel/%i.conf' "$template" || fail "the template reads no environment file"

# The template's command line for instance rack1 with this environment file.
start_tcp_sim sim --family z3816
state=$work/state  # stands for /var/lib (%S)
mkdir -p "$state/kavrel/rack1"
cat >"$work/rack1.conf" <<CONF
KAVREL_DEVICE=tcp://127.0.0.1:$sim_port
KAVREL_METRICS=127.0.0.1:0
KAVREL_OPTIONS=--baud 9600
CONF
exec_line=$(sed -n 's/^ExecStart=//p' "$template")
[ "$(grep -c . <<<"$exec_line")" -eq 1 ] || fail "ExecStart: $exec_line"
words=()
# KEY=VALUE lines, the value the rest of the line (blanks included), as systemd reads the file.
while IFS='=' read -r k v; do [[ $k =~ ^[A-Z_]+$ ]] && declare "$k=$v"; done <"$work/rack1.conf"
for w in $exec_line; do  # systemd splits the line at blanks first
  w=${w//%S/$state}
  w=${w//%i/rack1}
  if [[ $w =~ ^\$\{([A-Z_]+)\}$ ]]; then
    name=${BASH_REMATCH[1]}
    words+=("${!name}")
  elif [[ $w =~ ^\$([A-Z_]+)$ ]]; then
    name=${BASH_REMATCH[1]}
    # shellcheck disable=SC2206  # split at blanks on purpose, as systemd does
    words+=(${!name:-})
  else
    words+=("$w")
  fi
done
[ "${words[0]}" = /usr/bin/kavrel-tool ] || fail "ExecStart starts ${words[0]}"
words[0]=$tool
"${words[@]}" >"$work/unit.out" 2>"$work/unit.err" &
pids+=($!)
for _ in $(seq 100); do grep -q "metrics on port" "$work/unit.err" && break; sleep 0.1; done
port=$(sed -n 's/.*metrics on port \([0-9]*\).*/\1/p' "$work/unit.err" | head -1)
[ -n "$port" ] || fail "no metrics page from '${words[*]}': $(cat "$work/unit.err")"
wait_for_page_metric "$port" kavrel_pps_ti_seconds >/dev/null || fail "no sample on the page: $(cat "$work/unit.err")"
ls "$state/kavrel/rack1"/KavrelData*CW*.Txt >/dev/null 2>&1 || fail "no data file in the instance's folder"
echo "ok: $verified; hardening kept; instance rack1 ran '${words[*]:1}' and recorded into its folder"
