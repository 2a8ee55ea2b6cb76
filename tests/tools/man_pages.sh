#!/usr/bin/env bash
# The manual pages as installed (gzip -9n under share/man/man1): every option that a program's
# --help lists (for kavrel-tool also each command's usage line and `stability --help`) appears in
# its page, every kavrel-tool command has a section, each page has the sections a manual page
# needs, man-db reads its NAME line, and groff renders it without a warning.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh" "$1"
need "$kavrel" "$tool" "$sim"
pages=$build/packaging/man

# options_in TEXT...: the options named in help texts, one a line ("-q", "--dir", "--date-order").
options_in() {
  printf '%s\n' "$@" | grep -oE '(^|[][ (|,])--?[A-Za-z][-A-Za-z0-9]*' | sed 's/^[][ (|,]//' | sort -u
}

# render PAGE: the page as a reader sees it, one long line per paragraph, no hyphenation, plain ASCII.
render() {
  MANWIDTH=1000 LC_ALL=C man --nh --nj -E ascii -l "$1" 2>&1 | col -b
}

failures=0
check_page() {
  local program=$1 help=$2
  local page=$pages/$program.1.gz
  [ -s "$page" ] || fail "$page not built"
  gzip -t "$page" || fail "$page is not gzip"
  # gzip -n: no file name and no time stamp in the header (reproducible, as Debian wants).
  local header
  header=$(od -An -tu1 -N8 "$page" | tr -s ' ')
  [ "$(echo "$header" | awk '{ print $4, $5, $6, $7, $8 }')" = "0 0 0 0 0" ] ||
    fail "$page: gzip header carries a name or time ($header)"

  local text
  text=$(render "$page")
  local section
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || { echo "$program.1: no $section section"; failures=$((failures + 1)); }
  done
  local option
  while read -r option; do
    # As a word of its own: "--stall" must not pass because "--stall-every" is there.
    grep -qE -- "(^|[^-A-Za-z0-9])${option}([^-A-Za-z0-9]|$)" <<<"$text" ||
      { echo "$program.1 lacks $option (from $program --help)"; failures=$((failures + 1)); }
  done < <(options_in "$help")
  # The NAME line as man-db's index reads it.
  lexgrog "$page" | grep -qF "\"$program - " || { echo "lexgrog $program.1: $(lexgrog "$page")"; failures=$((failures + 1)); }
  # groff's own warnings, as lintian asks for them.
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || { echo "groff warns on $program.1: $warnings"; failures=$((failures + 1)); }
  checked=$(options_in "$help" | wc -l)
  echo "$program.1: $checked options of --help found"
}

check_page kavrel "$(env -u DISPLAY "$kavrel" --help)"
check_page kavrel-sim "$("$sim" --help)"
tool_help=$("$tool" --help)
check_page kavrel-tool "$tool_help"$'\n'"$("$tool" stability --help)"

# One section per kavrel-tool command, headed by its name.
tool_text=$(render "$pages/kavrel-tool.1.gz")
commands=$(echo "$tool_help" | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p')
[ -n "$commands" ] || fail "no commands in kavrel-tool --help"
for command in $commands; do
  grep -qx "   $command" <<<"$tool_text" ||
    { echo "kavrel-tool.1 has no section for the command $command"; failures=$((failures + 1)); }
done

# The pages name the version the programs print.
version=$("$tool" --version | head -1 | awk '{ print $2 }')
for program in kavrel kavrel-tool kavrel-sim; do
  grep -q "^\.TH .*\"Kavrel $version\"" < <(zcat "$pages/$program.1.gz") ||
    { echo "$program.1 is not marked with version $version"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] || fail "$failures problems in the manual pages"
echo "ok: manual pages"
