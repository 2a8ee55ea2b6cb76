# bash completion for kavrel, kavrel-tool and kavrel-sim.
# Installed as share/bash-completion/completions/kavrel, with kavrel-tool and kavrel-sim as links to
# it, so that bash-completion loads it on the first Tab after any of the three names.
# The options and kavrel-tool's commands are read from the programs' own --help, so the completion
# offers what the installed program takes, whatever its version.

# _kavrel_options PROGRAM [ARGS...]: the options that "PROGRAM ARGS... --help" names, one a line.
_kavrel_options() {
  "$@" --help 2>/dev/null | grep -oE '(^|[][ (|,])--?[A-Za-z][-A-Za-z0-9]*=?' | sed 's/^[][ (|,]//' | sort -u
}

# _kavrel_values: fills COMPREPLY with the values an option takes; false when it takes none known.
_kavrel_values() {
  local program=$1 option=$2 cur=$3
  case $option in
  --dir)
    _filedir -d
    ;;
  --link | --screen)
    _filedir
    ;;
  --device)
    # Serial devices (stable names first), anything else as a path.
    COMPREPLY=($(compgen -W "$(compgen -G '/dev/serial/by-id/*' 2>/dev/null) \
      $(compgen -G '/dev/tty[SUA][SC]*[0-9]' 2>/dev/null) tcp://" -- "$cur"))
    ((${#COMPREPLY[@]})) || _filedir
    ;;
  --baud)
    COMPREPLY=($(compgen -W '1200 2400 4800 9600 19200 38400 57600 115200' -- "$cur"))
    ;;
  --date-order)
    COMPREPLY=($(compgen -W 'DMY MDY YMD' -- "$cur"))
    ;;
  --family)
    # The line after "--family NAME" lists the families, separated by commas.
    COMPREPLY=($(compgen -W "$("$program" --help 2>/dev/null |
      sed -n 's/^ *--family NAME *//p' | tr -d ',')" -- "$cur"))
    ;;
  --unit)
    # The unit names stand on one line, separated by "|".
    COMPREPLY=($(compgen -W "$("$program" --help 2>/dev/null |
      sed -n '/^ *--unit NAME/,/^ *--/p' | grep -E '^ *[a-z0-9-]+(\|[a-z0-9-]+)+ *$' | tr '|' ' ')" -- "$cur"))
    ;;
  --state-script)
    COMPREPLY=($(compgen -W '0:LOCK 0:HOLD 0:REC 0:POW 0:WAIT 0:OTH' -- "$cur"))
    ;;
  --tcp | --port | --seed | --error-interval | --sky-start | --sky-speed | --garbage | --stall | \
    --stall-every | --disconnect-at | --reappear-after | --long-line | --unlock-at | --late-every | \
    --late-by | --metrics | --tau0 | --m | --theo1-m | --column | --progress-after | --tracked)
    # A number or an address: nothing to offer.
    ;;
  *)
    return 1
    ;;
  esac
  return 0
}

_kavrel() {
  local cur prev words cword split
  _init_completion -s || return
  if [[ $prev == --* ]] && ! $split && [[ $prev != *= ]]; then
    # Options that take a value are followed by an upper-case word in --help ("--dir DIR").
    if "${words[0]}" --help 2>/dev/null | grep -qE -- "(^|[ \[])${prev}[ =][A-Z]"; then
      _kavrel_values "${words[0]}" "$prev" "$cur"
      return
    fi
  fi
  if $split; then
    _kavrel_values "${words[0]}" "$prev" "$cur"
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_kavrel_options "${words[0]}")" -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace 2>/dev/null
  fi
}

_kavrel_tool() {
  local cur prev words cword split
  _init_completion -s || return
  local program=${words[0]} command="" i
  for ((i = 1; i < cword; i++)); do
    if [[ ${words[i]} != -* ]]; then
      command=${words[i]}
      break
    fi
  done
  if [[ -z $command ]]; then
    # The commands are the first words of the lines under "Commands:" in --help.
    local commands
    commands=$("$program" --help 2>/dev/null | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p')
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  # A command's options: its usage line in --help, and its own --help where it has one.
  local usage options
  usage=$("$program" --help 2>/dev/null | grep -E "^  $command( |$)")
  options=$({
    printf '%s\n' "$usage" | grep -oE '(^|[][ (|,])--?[A-Za-z][-A-Za-z0-9]*=?' | sed 's/^[][ (|,]//'
    [[ $command == stability ]] && _kavrel_options "$program" "$command"
  } | sort -u)
  if $split || [[ $prev == -* && $usage == *"$prev "[A-Z]* ]] ||
    [[ $command == stability && $prev == --progress-after ]]; then
    _kavrel_values "$program" "$prev" "$cur" && return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace 2>/dev/null
    return
  fi
  case $command in
  stability | convert | status) _filedir ;;
  esac
}

complete -F _kavrel kavrel kavrel-sim
complete -F _kavrel_tool kavrel-tool
