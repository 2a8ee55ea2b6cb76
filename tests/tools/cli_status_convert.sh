#!/usr/bin/env bash
# kavrel-tool status and convert: output and exit codes. Usage: cli_status_convert.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
tool="$1/tools/cli/kavrel-tool"
captures="$2/tests/data/captures"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

expect() {  # expect NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

# A saved screen is the capture without its "# source" line.
tail -n +2 "$captures/z3801a_hp_syst-stat_locked_tautrack.txt" >"$tmp/z3801a.txt"
out=$("$tool" status "$tmp/z3801a.txt")
expect "status exit" "0" "$?"
expected='lines: 23
tracked count: 3 (the screen'"'"'s "Tracking:" line)
trace: String PRN found in line 14 of status screen
trace: Using line " 10  63 338   74     8  13 297....." for capturing sat data
trace: Using line " 27  20 260   38   *18  30 154....." for capturing sat data
trace: Using line " 32  53 247   75   *23  59  63....." for capturing sat data
satellites: 3
  PRN   El   Az  C/N
   10   63  338   74
   27   20  260   38
   32   53  247   75
UCCMP hand-off:
  TrackedText        3
  VisibleText        7
  PpsTiText          6.44E-8
  HupText            0.0000506
  ReceiverStateText  LOCK
  LifeText           1'
expect "status z3801a" "$expected" "$out"

# --tracked overrides the screen's count; 0 empties the table.
out=$("$tool" status --tracked 1 "$tmp/z3801a.txt" | grep -A2 '^satellites')
expect "status --tracked 1" $'satellites: 1\n  PRN   El   Az  C/N\n   10   63  338   74' "$out"
out=$("$tool" status --tracked 0 "$tmp/z3801a.txt" | grep '^satellites')
expect "status --tracked 0" "satellites: 0" "$out"

# A CR LF screen of the UCCM-P kind reads the same; the "--" placeholders read as 0.
tail -n +2 "$captures/z3805a_symmetricom_syst-stat_power-up-survey-suspended.txt" >"$tmp/survey.txt"
out=$("$tool" status "$tmp/survey.txt" | sed -n '/^satellites/,/^UCCMP/p')
expect "status crlf" $'satellites: 3\n  PRN   El   Az  C/N\n    4    0    0    0\n    7   24   73   39\n    9   15   42   40\nUCCMP hand-off:' "$out"

# A screen without any "PRN": the table keeps its (empty) rows, and says so.
printf 'Receiver Status\r\nnothing here\r\n' >"$tmp/noprn.txt"
out=$("$tool" status "$tmp/noprn.txt" | grep -c 'no "PRN" header')
expect "status no header" "1" "$out"

# Binary junk is read without harm.
head -c 200000 /dev/urandom >"$tmp/junk.bin"
"$tool" status "$tmp/junk.bin" >/dev/null
code=$?
[ "$code" -le 1 ] || { echo "FAIL status junk exit $code"; failures=$((failures + 1)); }

# Usage errors and unreadable files.
"$tool" status >/dev/null 2>&1
expect "status no file exit" "2" "$?"
"$tool" status --tracked x "$tmp/z3801a.txt" >/dev/null 2>&1
expect "status bad count exit" "2" "$?"
"$tool" status "$tmp/missing.txt" >/dev/null 2>&1
expect "status missing exit" "1" "$?"
"$tool" status "$tmp" >/dev/null 2>&1
expect "status folder exit" "1" "$?"

# convert: data lines to CSV; blank lines pass silently, other lines without a sample are counted.
printf '+5.751250000000000E+04\t+1.234000000000000E-08\t-1.234500000000000E+04\t+2.500000000000000E-07\t+8.000000000000000E+00\r\n' >"$tmp/KavrelData2016CW18.Txt"
printf 'garbage\r\n\r\nNaN\tInf\r\n' >>"$tmp/KavrelData2016CW18.Txt"
printf '+5.751250011574074E+04\t-4.800000000000000E-09\t+5.437270000000000E+01\t+4.320000000000000E-04\t+6.000000000000000E+00\r\n' >>"$tmp/KavrelData2016CW18.Txt"
printf '+5.751250023148148E+04\r\n' >"$tmp/KavrelData.Txt"
out=$("$tool" convert "$tmp/KavrelData2016CW18.Txt" "$tmp/KavrelData.Txt" 2>"$tmp/err")
expect "convert exit" "0" "$?"
expected='time_utc,mjd,pps_ti_s,efc,hup_s,tracked
2016-05-04T12:00:00.000Z,57512.5,1.234e-08,-12345,2.5e-07,8
2016-05-04T12:00:10.000Z,57512.50011574074,-4.8e-09,54.3727,0.000432,6
2016-05-04T12:00:20.000Z,57512.50023148148,0,0,0,0'
expect "convert csv" "$expected" "$out"
expect "convert counts" "$tmp/KavrelData2016CW18.Txt: 2 rows, 2 lines without a sample
$tmp/KavrelData.Txt: 1 rows, 0 lines without a sample" "$(cat "$tmp/err")"
# A line over 64 KiB (a sample, then 70 kB more) is cut, gives no row and is counted.
mkdir -p "$tmp/long"
{
  printf '+5.751250034722222E+04\t-4.800000000000000E-09\t+5.437270000000000E+01\t+4.320000000000000E-04\t+6.000000000000000E+00\t'
  head -c 70000 /dev/zero | tr '\0' '7'
  printf '\r\n'
} >"$tmp/long/KavrelData2016CW18.Txt"
out=$("$tool" convert "$tmp/long/KavrelData2016CW18.Txt" 2>"$tmp/err")
expect "convert cut line" "time_utc,mjd,pps_ti_s,efc,hup_s,tracked" "$out"
expect "convert cut count" "$tmp/long/KavrelData2016CW18.Txt: 0 rows, 1 lines without a sample, 1 line over 64 KiB cut" \
  "$(cat "$tmp/err")"

# A missing file is reported, the others are still converted.
out=$("$tool" convert "$tmp/nope.Txt" "$tmp/KavrelData.Txt" 2>/dev/null)
expect "convert missing exit" "1" "$?"
expect "convert missing rows" "2" "$(printf '%s\n' "$out" | wc -l | tr -d ' ')"
"$tool" convert >/dev/null 2>&1
expect "convert no file exit" "2" "$?"

# A file of junk without line ends ends in time and yields no rows it cannot stand behind.
head -c 3000000 /dev/urandom | tr -d '\n' >"$tmp/junk.Txt"
out=$("$tool" convert "$tmp/junk.Txt" 2>/dev/null | head -1)
expect "convert junk header" "time_utc,mjd,pps_ti_s,efc,hup_s,tracked" "$out"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all kavrel-tool status/convert checks passed"
