#!/usr/bin/env bash
# Bash completion as installed: bash-completion's own loader finds it for the three programs in
# PREFIX/share/bash-completion/completions (PREFIX/share being in XDG_DATA_DIRS, as /usr/local/share
# and /usr/share are by default), and Tab offers each program's
# options as its --help lists them, kavrel-tool's commands and each command's options, and the
# values of --family, --unit, --date-order and --dir.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh" "$1"
need "$kavrel" "$tool" "$sim"
loader=/usr/share/bash-completion/bash_completion
[ -r "$loader" ] || fail "bash-completion is not installed ($loader)"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for program in kavrel kavrel-tool kavrel-sim; do
  [ -e "$prefix/share/bash-completion/completions/$program" ] || fail "no completion installed for $program"
done
mkdir -p "$work/home/folder.d" "$work/home/other.d"
touch "$work/home/file.txt"

# complete_line LINE: what Tab offers at the end of LINE, sorted, one a line, in a fresh bash that
# has bash-completion loaded and the installed programs first on PATH (no completion sourced by hand).
complete_line() {
  env -i HOME="$work/home" PATH="$prefix/bin:/usr/bin:/bin" XDG_DATA_DIRS="$prefix/share" TERM=dumb LINE="$1" bash --norc --noprofile -c '
    source '"$loader"'
    cd "$HOME"
    read -r -a COMP_WORDS <<<"$LINE"
    [[ $LINE == *" " ]] && COMP_WORDS+=("")
    COMP_LINE=$LINE COMP_POINT=${#LINE} COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    __load_completion "${COMP_WORDS[0]}" || { echo "no completion loaded for ${COMP_WORDS[0]}"; exit 1; }
    spec=$(complete -p "${COMP_WORDS[0]}") || exit 1
    function=${spec#*-F }
    function=${function%% *}
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort'
}

failures=0
# expect LINE EXPECTED...: Tab after LINE offers exactly EXPECTED.
expect() {
  local line=$1
  shift
  local got want
  got=$(complete_line "$line") || fail "$got"
  want=$(printf '%s\n' "$@" | sort)
  if [ "$got" != "$want" ]; then
    echo "Tab after '$line':"
    echo "  got:      $(echo $got)"
    echo "  expected: $(echo $want)"
    failures=$((failures + 1))
  fi
}
# offers LINE WORD...: Tab after LINE offers at least each WORD.
offers() {
  local line=$1
  shift
  local got word
  got=$(complete_line "$line") || fail "$got"
  for word in "$@"; do
    grep -qxF -- "$word" <<<"$got" || { echo "Tab after '$line' does not offer $word (got: $(echo $got))"; failures=$((failures + 1)); }
  done
}

options_in() { grep -oE '(^|[][ (|,])--?[A-Za-z][-A-Za-z0-9]*' | sed 's/^[][ (|,]//' | sort -u; }

# Every option of --help, and nothing else, after a lone "-".
# shellcheck disable=SC2046  # one word per option
expect "kavrel -" $(env -u DISPLAY "$kavrel" --help | options_in)
# shellcheck disable=SC2046
expect "kavrel-sim -" $("$sim" --help | options_in)
expect "kavrel --d" --dir
expect "kavrel-sim --sta" --stall --stall-every --state-script
# The commands, from kavrel-tool --help.
expect "kavrel-tool " convert record scan stability status week --help --version
expect "kavrel-tool st" stability status
rec="--baud --calibration --chrony-sock --device --dir --holdover-bound-us --metrics --ntp-shm --on-alarm --port"
# shellcheck disable=SC2086  # the list is split into its words on purpose
expect "kavrel-tool record --" $rec --syslog-socket
# shellcheck disable=SC2086
expect "kavrel-tool record -" $rec --syslog-socket -q
expect "kavrel-tool record -q --d" --device --dir
# stability: the usage line of kavrel-tool --help and the command's own --help.
expect "kavrel-tool stability --" --ci --column --freq --m --mask --no-cuts --progress-after --skip-after-lock \
  --status-log --tau0 --theo1-m --times
expect "kavrel-tool scan --" --date-order=
expect "kavrel-tool scan --date-order=" DMY MDY YMD
# Values (folders without the "/" that readline adds).
expect "kavrel-sim --family z381" z3811 z3812 z3815 z3816 z3817
expect "kavrel-sim --family=gps" gpsocxo gpstcxo
expect "kavrel-sim --unit z3805" z3805a-hp z3805a-sym
expect "kavrel --dir " folder.d other.d
expect "kavrel-tool record --dir f" folder.d
offers "kavrel-tool record --device " tcp://
offers "kavrel-tool convert " file.txt folder.d
offers "kavrel-sim --baud " 9600 115200
[ "$failures" -eq 0 ] || fail "$failures completions wrong"
echo "ok: bash completion"
