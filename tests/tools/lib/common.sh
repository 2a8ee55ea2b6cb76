# shellcheck shell=bash disable=SC2034  # the variables are for the scripts that source this file
# Sourced by the scripts that run the built programs: where the programs are, a temporary folder
# removed at the end together with every background process listed in pids, and helpers.
#   source "$(dirname "$0")/lib/common.sh" "$1"
# gives $build, $kavrel, $tool, $sim, $work, the array pids (add each background process to it),
# and the functions below.

build=$1
kavrel=$build/src/app/kavrel
tool=$build/tools/cli/kavrel-tool
sim=$build/tools/sim/kavrel-sim

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

# need PROGRAM...: ends the script (status 1) naming the first program that is not built.
need() {
  local p
  for p in "$@"; do [ -x "$p" ] || fail "$(basename "$p") not built"; done
}

# wait_for PATH [TENTHS]: true once PATH exists and is not empty (at most TENTHS tenths of a second,
# default 100).
wait_for() {
  local path=$1 tenths=${2:-100}
  for _ in $(seq "$tenths"); do [ -s "$path" ] && return 0; sleep 0.1; done
  [ -s "$path" ]
}

# start_tcp_sim NAME [OPTION...]: starts kavrel-sim on a free TCP port in this shell (so that the
# clean-up stops it) and sets sim_port; its stdout and stderr go to $work/NAME.port and NAME.log.
start_tcp_sim() {
  local name=$1
  shift
  "$sim" --tcp 0 "$@" >"$work/$name.port" 2>"$work/$name.log" &
  pids+=($!)
  wait_for "$work/$name.port" || fail "simulator $name printed no port"
  sim_port=$(head -1 "$work/$name.port")
}

# data_line_errors FILE...: how many lines are not data lines as the programs write them: five
# fields (sign, one digit, ".", fifteen digits, exponent with sign and at least two digits), TAB
# separated, CR LF at the end.
data_line_errors() {
  local field='[+-][0-9]\.[0-9]{15}E[+-][0-9]{2,}'
  cat "$@" | grep -Evc "^${field}(	${field}){4}"$'\r'"$" || true
}
