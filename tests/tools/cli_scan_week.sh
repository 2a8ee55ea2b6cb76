#!/usr/bin/env bash
# kavrel-tool scan and week: output lines and exit codes. Usage: cli_scan_week.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
tool="$1/tools/cli/kavrel-tool"
failures=0

expect() {  # expect NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

# scan with TEXT
expect "scan text" "1 1 3.3000000000000002e-09" "$("$tool" scan 'PPS TI = +3.3E-9 s')"
expect "scan words" "1 3 10 20 30" "$("$tool" scan '10;20' 30)"
expect "scan no field" "0 0" "$("$tool" scan 'scpi >')"
expect "scan empty" "0 0" "$("$tool" scan '')"
expect "scan date order" "1 1 42494" "$("$tool" scan --date-order=MDY '05.04.2016')"
"$tool" scan --date-order=XYZ 1 >/dev/null 2>&1
expect "scan bad date order exit" "2" "$?"

# scan of standard input: one output line per input line, CR LF and NUL bytes included
actual=$(printf '+5.751250000000000E+04\t+1.234000000000000E-08\r\n>\n12:34\n1,5 1,234.5\n\0007 8\n' | "$tool" scan)
expected=$'1 2 57512.5 1.234e-08\n0 0\n1 1 0.52361111111111114\n1 2 1.5 0\n1 2 7 8'
expect "scan stdin" "$expected" "$actual"

# 41 fields: the count of all, the values of the first 40
line=$(seq -s ' ' 1 41)
actual=$("$tool" scan "$line")
expect "scan 41 fields" "1 41 $(seq -s ' ' 1 40)" "$actual"

# a line of 1 MB without a line end still gives one answer (its number is beyond a double: 0)
actual=$(head -c 1048576 /dev/zero | tr '\0' '7' | "$tool" scan)
expect "scan huge line" "1 1 0" "$actual"

# week
expect "week" "2016CW18" "$("$tool" week 2016-05-04)"
expect "week year before" "2015CW53" "$("$tool" week 2016-01-01)"
expect "week year after" "2020CW01" "$("$tool" week 2019-12-30)"
for bad in 2016-02-30 2016-5-4 20160504 2016-13-01 abcd-ef-gh ""; do
  err=$("$tool" week "$bad" 2>&1 >/dev/null)
  code=$?
  expect "week '$bad' exit" "2" "$code"
  [ -n "$err" ] || { echo "FAIL week '$bad': no message on stderr"; failures=$((failures + 1)); }
done
out=$("$tool" week 2>/dev/null)
expect "week without date exit" "2" "$?"
expect "week without date output" "" "$out"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all kavrel-tool scan/week checks passed"
