#!/usr/bin/env bash
# kavrel-tool stability: CSV rows, file kinds, factor lists, errors.
# Usage: cli_stability.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
tool="$1/tools/cli/kavrel-tool"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
expect() {  # expect NAME EXPECTED ACTUAL
  [ "$2" == "$3" ] || fail "$1"$'\n'"  expected: $2"$'\n'"  actual:   $3"
}

# The NIST SP 1065 1000-point frequency set integrated to phase with tau0 = 10 s (1001 samples).
awk 'BEGIN { n = 1234567890; x = 0; printf "%.17g\n", x
             for (i = 0; i < 1000; i++) { x += 10 * n / 2147483647; printf "%.17g\n", x; n = (16807 * n) % 2147483647 } }' \
  >"$tmp/nist.txt"
out=$("$tool" stability --m 1,10,100 --theo1-m 10,100,1000 "$tmp/nist.txt")
expect "nist exit" 0 $?
# measure tau published relative-tolerance
while read -r name tau value tol; do
  got=$(printf '%s\n' "$out" | awk -F, -v n="$name" -v t="$tau" '$1 == n && $2 == t { print $3 }')
  if [ -z "$got" ]; then
    fail "nist $name at $tau: no row"
  elif ! awk -v g="$got" -v w="$value" -v tol="$tol" 'BEGIN { d = g / w - 1; exit !(d < tol && -d < tol) }'; then
    fail "nist $name at $tau: $got, published $value"
  fi
done <<'EOF'
adev 10 2.922319e-01 1e-6
adev 1000 3.897804e-02 1e-6
oadev 100 9.159953e-02 1e-6
mdev 1000 2.170921e-02 1e-6
hdev 100 1.052754e-01 1e-6
ohdev 1000 3.237638e-02 1e-6
totdev 100 9.134743e-02 1e-6
theo1 75 1.0757e-01 6e-5
theo1 750 3.1789e-02 6e-5
theo1 7500 5.0524e-03 6e-5
EOF
expect "nist header" "measure,tau,value" "$(printf '%s\n' "$out" | head -1)"
expect "nist measure order" "adev oadev mdev hdev ohdev totdev theo1 tierms mtie tdev" \
  "$(printf '%s\n' "$out" | tail -n +2 | cut -d, -f1 | uniq | tr '\n' ' ' | sed 's/ $//')"
# every measure at each of its three listed factors (all in range for 1001 samples)
expect "nist row count" 30 "$(printf '%s\n' "$out" | tail -n +2 | wc -l)"

# The same ten samples as a data file (five TAB-separated fields, CR LF) and as a phase file.
printf '%s\n' 1.1e-9 2.5e-9 -0.7e-9 3.0e-9 2.2e-9 0.4e-9 1.9e-9 -1.2e-9 0.8e-9 2.6e-9 >"$tmp/phase.txt"
mjd=57512.5
while read -r v; do
  printf '+%.15E\t%s\t-1.234500000000000E+04\t+2.500000000000000E-07\t+8.000000000000000E+00\r\n' "$mjd" "$v"
  mjd=$(awk -v m="$mjd" 'BEGIN { printf "%.6f", m + 10 / 86400 }')
done <"$tmp/phase.txt" >"$tmp/KavrelData2016CW18.Txt"
phase_out=$("$tool" stability "$tmp/phase.txt")
data_out=$("$tool" stability "$tmp/KavrelData2016CW18.Txt")
expect "data file equals phase file" "$phase_out" "$data_out"
# A line over the reader's 64 KiB cap (a sample 10 s after the last, then 70 kB more on the same line)
# is no sample, and what the figures rest on counts it.
mkdir -p "$tmp/long"
{
  cat "$tmp/KavrelData2016CW18.Txt"
  printf '+%.15E\t+9.000000000000000E-09\t-1.234500000000000E+04\t+2.500000000000000E-07\t+8.000000000000000E+00\t' \
    "$mjd"
  head -c 70000 /dev/zero | tr '\0' '7'
  printf '\r\n'
} >"$tmp/long/KavrelData2016CW18.Txt"
long_out=$("$tool" stability "$tmp/long/KavrelData2016CW18.Txt" 2>"$tmp/err")
expect "a cut line is no sample" "$phase_out" "$long_out"
expect "a cut line is counted" \
  "kavrel-tool stability: the figures rest on 10 readings, 0 holes, 1 segment, 0 left out (out of lock), 1 line over 64 KiB cut" \
  "$(cat "$tmp/err")"
# Ten samples: the window's progressions (every sample is used; no element is left out here).
expect "progression taus" \
  "adev:10 20 40 oadev:10 20 40 mdev:10 20 hdev:10 20 ohdev:10 20 totdev:10 20 40 tierms:10 20 mtie:10 20 40 80 tdev:10 20" \
  "$(printf '%s\n' "$phase_out" | tail -n +2 | awk -F, '$1 != p { printf "%s%s:", p == "" ? "" : " ", $1; p = $1; s = "" }
                                                      { printf "%s%s", s, $2; s = " " }')"
# mtie at 80 s: nine-sample windows of ten samples
expect "mtie 80" "mtie,80,4.1999999999999996e-09" "$(printf '%s\n' "$phase_out" | grep '^mtie,80,')"

# Several files are read in order as one record.
head -4 "$tmp/phase.txt" >"$tmp/a.txt"
tail -n +5 "$tmp/phase.txt" >"$tmp/b.txt"
expect "two files" "$phase_out" "$("$tool" stability "$tmp/a.txt" "$tmp/b.txt")"

# tau0 scales tau; deviations scale with 1 / tau, time errors not at all.
t1=$("$tool" stability --tau0 1 --m 1 "$tmp/phase.txt")
t10=$("$tool" stability --m 1 "$tmp/phase.txt")
expect "tau0 adev" "adev,1" "$(printf '%s\n' "$t1" | grep '^adev,' | cut -d, -f1,2)"
awk -F, 'NR == FNR { a[$1] = $3; next }
         $1 in a && FNR > 1 { r = a[$1] / $3; w = ($1 == "tierms" || $1 == "mtie" || $1 == "tdev") ? 1 : 10
                              if (r / w - 1 > 1e-12 || 1 - r / w > 1e-12) { print $1, r; bad = 1 } }
         END { exit bad }' <(printf '%s\n' "$t1") <(printf '%s\n' "$t10") || fail "tau0 scaling"

# Factors out of range give no row; MTIE's zero over equal samples is a value.
printf '5e-9\n5e-9\n5e-9\n5e-9\n' >"$tmp/equal.txt"
expect "equal samples" $'measure,tau,value\nmtie,10,0\nmtie,20,0' "$("$tool" stability "$tmp/equal.txt")"
expect "out of range" "measure,tau,value" "$("$tool" stability --m 50 --theo1-m 50 "$tmp/phase.txt")"

# Errors: exit 2 for usage, 1 for files, a message on stderr, no CSV on stdout.
check_error() {  # check_error NAME CODE ARGS...
  local name=$1 code=$2
  shift 2
  local out err rc
  out=$("$tool" stability "$@" 2>"$tmp/err")
  rc=$?
  expect "$name exit" "$code" "$rc"
  expect "$name stdout" "" "$out"
  [ -s "$tmp/err" ] || fail "$name: no message on stderr"
}
check_error "no file" 2
check_error "unknown option" 2 --bogus "$tmp/phase.txt"
check_error "odd theo1 factor" 2 --theo1-m 10,15 "$tmp/phase.txt"
check_error "zero factor" 2 --m 0 "$tmp/phase.txt"
check_error "empty list item" 2 --m 1,,2 "$tmp/phase.txt"
check_error "bad tau0" 2 --tau0 -1 "$tmp/phase.txt"
check_error "tau0 text" 2 --tau0 10s "$tmp/phase.txt"
check_error "missing value" 2 "$tmp/phase.txt" --m
check_error "missing file" 1 "$tmp/nonexistent.txt"
check_error "directory" 1 "$tmp"
: >"$tmp/empty.txt"
check_error "no samples" 1 "$tmp/empty.txt"
# Text without numbers and a binary file are read without harm.
head -c 20000 /dev/urandom >"$tmp/garbage.bin"
"$tool" stability "$tmp/garbage.bin" >/dev/null 2>&1
rc=$?
[ "$rc" -le 1 ] || fail "garbage exit $rc"

# ---- Phase and frequency files are read strictly ----
# Exported phase records begin with "#" comments; numbers come in every decimal form.
{
  printf '# phase record, seconds\n# tau0 = 10 s\n\n'
  printf '%s\n' 1.1e-9 2.5e-9 -7e-10 3e-9 +2.2E-09 4e-10 0.0000000019 -1.2e-9 .8e-9 2.6e-9
} >"$tmp/commented.txt"
expect "commented file, exponent forms" "$phase_out" "$("$tool" stability "$tmp/commented.txt")"
# A bad line stops the reading, naming the file and the line.
printf '# x\n1e-9\n2e-9\n3e-9x\n4e-9\n' >"$tmp/bad.txt"
out=$("$tool" stability "$tmp/bad.txt" 2>"$tmp/err")
expect "bad line exit" 1 $?
expect "bad line stdout" "" "$out"
expect "bad line message" "kavrel-tool stability: $tmp/bad.txt:4: not a number: '3e-9x'" "$(cat "$tmp/err")"
# Two columns need --column; with it, the second column of a "time value" file is the record.
awk '{ printf "%d\t%s\n", 10 * NR, $1 }' "$tmp/phase.txt" >"$tmp/two.txt"
check_error "two columns without --column" 1 "$tmp/two.txt"
expect "column 2" "$phase_out" "$("$tool" stability --column 2 "$tmp/two.txt")"
check_error "column 3 missing" 1 --column 3 "$tmp/two.txt"
check_error "column 0" 2 --column 0 "$tmp/two.txt"
check_error "--freq on a data file" 2 --freq "$tmp/KavrelData2016CW18.Txt"

# --freq: the NIST frequency set integrated by the tool gives the figures of the phase file.
awk 'BEGIN { n = 1234567890; for (i = 0; i < 1000; i++) { printf "%.17g\n", n / 2147483647; n = (16807 * n) % 2147483647 } }' \
  >"$tmp/nist_freq.txt"
freq_out=$("$tool" stability --freq --m 1,10,100 --theo1-m 10,100,1000 "$tmp/nist_freq.txt")
expect "freq exit" 0 $?
out=$("$tool" stability --m 1,10,100 --theo1-m 10,100,1000 "$tmp/nist.txt")
awk -F, 'NR == FNR { a[$1 "," $2] = $3; next }
         FNR > 1 { w = a[$1 "," $2]; d = (w == 0) ? $3 : $3 / w - 1; if (d > 1e-9 || -d > 1e-9) { print $0, w; bad = 1 } }
         END { exit bad }' <(printf '%s\n' "$out") <(printf '%s\n' "$freq_out") || fail "freq equals integrated phase"
expect "freq rows" "$(printf '%s\n' "$out" | wc -l)" "$(printf '%s\n' "$freq_out" | wc -l)"

# ---- --ci: limits after the value; the first three columns stay as without it ----
ci_out=$("$tool" stability --ci "$tmp/nist.txt")
expect "ci exit" 0 $?
expect "ci header" "measure,tau,value,lo,hi" "$(printf '%s\n' "$ci_out" | head -1)"
expect "ci keeps the values" "$("$tool" stability "$tmp/nist.txt" | tail -n +2)" \
  "$(printf '%s\n' "$ci_out" | tail -n +2 | cut -d, -f1-3)"
printf '%s\n' "$ci_out" | tail -n +2 | awk -F, '
  $1 == "tierms" || $1 == "mtie" { if ($4 != "" || $5 != "") { print "limits on " $0; bad = 1 }; next }
  { if ($4 == "" || $5 == "" || !($4 + 0 < $3 + 0) || !($3 + 0 < $5 + 0)) { print "bad limits " $0; bad = 1 } }
  END { exit bad }' || fail "ci limits enclose every deviation"
# Listed factors give limits too.
expect "ci listed" 3 "$("$tool" stability --ci --m 1,10,100 "$tmp/nist.txt" | grep -c '^oadev,[0-9.e+]*,[0-9.e+-]*,[0-9]')"

# ---- Progress line: shown once the run takes longer than --progress-after seconds ----
"$tool" stability --progress-after 0 "$tmp/nist.txt" >/dev/null 2>"$tmp/err"
grep -q "computed adev to tau 10 s (1001 samples)" "$tmp/err" || fail "progress line: $(cat "$tmp/err")"
"$tool" stability "$tmp/nist.txt" >/dev/null 2>"$tmp/err"
expect "no progress line for a quick run, only what the figures rest on" \
  "kavrel-tool stability: the figures rest on 1001 readings, 0 holes, 1 segment, 0 left out (out of lock)" \
  "$(cat "$tmp/err")"

# ---- --times: processor time of reading and of each measure on stderr, the CSV unchanged ----
"$tool" stability --times "$tmp/nist.txt" >"$tmp/timed" 2>"$tmp/err"
"$tool" stability "$tmp/nist.txt" >"$tmp/untimed" 2>/dev/null
cmp -s "$tmp/timed" "$tmp/untimed" || fail "--times changes the CSV"
expect "--times reading line" 1 "$(grep -cE '^kavrel-tool stability: processor time reading 1 files [0-9]+\.[0-9]{3} s$' "$tmp/err")"
expect "--times record line" 1 "$(grep -cE '^kavrel-tool stability: processor time building the record [0-9]+\.[0-9]{3} s$' "$tmp/err")"
expect "--times measure lines" "adev oadev mdev hdev ohdev totdev theo1 tierms mtie tdev" \
  "$(sed -n 's/^kavrel-tool stability: processor time \([a-z0-9]*\) [0-9]*\.[0-9]* s$/\1/p' "$tmp/err" | grep -v '^reading$' | tr '\n' ' ' | sed 's/ $//')"

# ---- Data files on the grid: holes, a spell out of lock, the status log, --no-cuts ----
# 600 readings from 2016-05-04 12:00:00, every 10 s; slots 100 and 101 empty, slots 300 ... 349 out
# of lock (HOLD at 12:50:00, LOCK at 12:58:20) with readings far off.
mkdir -p "$tmp/rec" "$tmp/hole"
awk -v out1="$tmp/rec/KavrelData2016CW18.Txt" -v out2="$tmp/hole/KavrelData2016CW18.Txt" 'BEGIN {
  n = 987654321; x = 0
  for (k = 0; k < 600; k++) {
    n = (16807 * n) % 2147483647; x += (n / 2147483647 - 0.5) * 2e-9
    if (k == 100 || k == 101) continue
    v = (k >= 300 && k < 350) ? 1e-3 : x
    line = sprintf("+%.15E\t%+.15E\t-1.234500000000000E+04\t+2.500000000000000E-07\t+8.000000000000000E+00", 57512.5 + k * 10 / 86400, v)
    print line >out1
    if (!(k >= 300 && k < 350)) print line >out2
  } }'
printf '%s\r\n' "2016-05-04 11:59:00: The last Smartclock Status is undefined" \
  "2016-05-04 11:59:00: Starting with status LOCK" "2016-05-04 12:10:00: User comment: HOLD is no state here" \
  "2016-05-04 12:50:00: The Smartclock Status has changed to HOLD" \
  "2016-05-04 12:58:20: The Smartclock Status has changed to LOCK" >"$tmp/rec/KavrelStatus.Txt"
cut_out=$("$tool" stability "$tmp/rec/KavrelData2016CW18.Txt" 2>"$tmp/err")
expect "cuts exit" 0 $?
expect "cuts stderr" "kavrel-tool stability: states from $tmp/rec/KavrelStatus.Txt (3 state lines)
kavrel-tool stability: the figures rest on 548 readings, 52 holes, 2 segments, 50 left out (out of lock); Theo1 interpolated 2 readings in holes of at most 10 slots" "$(cat "$tmp/err")"
# The spell out of lock cuts the record as a long hole does: the same figures as the record without
# those readings and without a status log.
expect "spell out of lock = long hole" "$cut_out" "$("$tool" stability "$tmp/hole/KavrelData2016CW18.Txt" 2>/dev/null)"
# --no-cuts: one segment, every reading, the far-off ones too.
nocut_out=$("$tool" stability --no-cuts "$tmp/rec/KavrelData2016CW18.Txt" 2>"$tmp/err")
expect "no cuts stderr" "kavrel-tool stability: the figures rest on 598 readings, 2 holes, 1 segment, 0 left out (out of lock); Theo1 interpolated 2 readings in holes of at most 10 slots" \
  "$(cat "$tmp/err")"
expect "no cuts: mtie sees the far-off readings" 1 \
  "$(printf '%s\n' "$nocut_out" | awk -F, '$1 == "mtie" && $2 == 10 { print ($3 > 9e-4) }')"
expect "cuts: mtie does not" 1 "$(printf '%s\n' "$cut_out" | awk -F, '$1 == "mtie" && $2 == 10 { print ($3 < 1e-8) }')"
# --status-log names another log; --skip-after-lock leaves out the settling.
cp "$tmp/rec/KavrelStatus.Txt" "$tmp/other.log"
expect "status log named" "$cut_out" "$("$tool" stability --status-log "$tmp/other.log" "$tmp/rec/KavrelData2016CW18.Txt" 2>/dev/null)"
"$tool" stability --skip-after-lock 95 "$tmp/rec/KavrelData2016CW18.Txt" >/dev/null 2>"$tmp/err"
expect "skip after lock" "kavrel-tool stability: the figures rest on 538 readings, 62 holes, 2 segments, 50 left out (out of lock), 10 left out (settling after lock); Theo1 interpolated 2 readings in holes of at most 10 slots" \
  "$(tail -1 "$tmp/err")"
check_error "missing status log" 1 --status-log "$tmp/none.log" "$tmp/rec/KavrelData2016CW18.Txt"
check_error "bad skip" 2 --skip-after-lock x "$tmp/rec/KavrelData2016CW18.Txt"

# ---- ITU-T masks: white phase of about 2 ns rms passes PRTC-A and fails PRTC-B (TDEV over 1 ns) ----
awk 'BEGIN { n = 42; for (k = 0; k < 2000; k++) { n = (16807 * n) % 2147483647; printf "%.17g\n", (n / 2147483647 - 0.5) * 6.9e-9 } }' \
  >"$tmp/white.txt"
mask_out=$("$tool" stability --mask prtc-a --mask prtc-b "$tmp/white.txt" 2>"$tmp/err")
expect "mask exit" 0 $?
expect "mask verdicts" "mask,prtc-a,mtie,pass
mask,prtc-a,tdev,pass
mask,prtc-b,mtie,pass
mask,prtc-b,tdev,fail" "$(printf '%s\n' "$mask_out" | grep '^mask,' | cut -d, -f1-4)"
printf '%s\n' "$mask_out" | grep '^mask,' | awk -F, '
  { if (NF != 6 || !($5 > 0) || ($4 == "pass") != ($6 >= 0)) { print "bad row " $0; bad = 1 } }
  END { exit bad }' || fail "mask rows: tau and margin agree with the verdict"
expect "mask rows follow the measures" "mask" "$(printf '%s\n' "$mask_out" | tail -1 | cut -d, -f1)"
grep -q "self-referenced" "$tmp/err" || fail "mask note: $(cat "$tmp/err")"
# The PRTC-B TDEV margin is 1 ns less the TDEV at 10 s.
tdev10=$(printf '%s\n' "$mask_out" | awk -F, '$1 == "tdev" && $2 == 10 { print $3 }')
printf '%s\n' "$mask_out" | awk -F, -v t="$tdev10" '$1 == "mask" && $2 == "prtc-b" && $3 == "tdev" {
  d = $6 - (1e-9 - t); exit !($5 == 10 && d < 1e-20 && -d < 1e-20) }' || fail "prtc-b tdev margin at 10 s"
check_error "unknown mask" 2 --mask prc-x "$tmp/white.txt"

# ---- A phase step across a lost reading counts: a day of 10-s readings, 2 ns white PM, a 500 ns
# step at slot 4000; complete, and with the reading at the step lost, both fail PRTC-A and PRC on MTIE
# and TDEV ----
mkdir -p "$tmp/step" "$tmp/steplost"
awk -v out1="$tmp/step/KavrelData2016CW18.Txt" -v out2="$tmp/steplost/KavrelData2016CW18.Txt" 'BEGIN {
  srand(11)
  for (k = 0; k < 8640; k++) {
    x = sqrt(-2 * log(1 - rand())) * cos(6.283185307179586 * rand()) * 2e-9 + (k >= 4000 ? 500e-9 : 0)
    line = sprintf("+%.15E\t%+.15E\t-1.234500000000000E+04\t+2.500000000000000E-07\t+8.000000000000000E+00\r", 57512.5 + k * 10 / 86400, x)
    print line >out1
    if (k != 4000) print line >out2
  } }'
for dir in step steplost; do
  step_out=$("$tool" stability --mask prtc-a --mask prc "$tmp/$dir/KavrelData2016CW18.Txt" 2>"$tmp/err")
  expect "$dir exit" 0 $?
  expect "$dir verdicts" "mask,prtc-a,mtie,fail
mask,prtc-a,tdev,fail
mask,prc,mtie,fail
mask,prc,tdev,fail" "$(printf '%s\n' "$step_out" | grep '^mask,' | cut -d, -f1-4)"
done
expect "steplost record" "kavrel-tool stability: the figures rest on 8639 readings, 1 hole, 1 segment, 0 left out (out of lock); Theo1 interpolated 1 reading in holes of at most 10 slots" \
  "$(grep 'rest on' "$tmp/err")"
# The series are as long as without the hole.
expect "steplost series" "$("$tool" stability "$tmp/step/KavrelData2016CW18.Txt" 2>/dev/null | cut -d, -f1,2)" \
  "$("$tool" stability "$tmp/steplost/KavrelData2016CW18.Txt" 2>/dev/null | cut -d, -f1,2)"

# ---- Lines are capped: a source without line ends stops at once ----
out=$(timeout 20 "$tool" stability /dev/zero 2>"$tmp/err")
expect "dev zero exit" 1 $?
expect "dev zero message" "kavrel-tool stability: /dev/zero:1: line too long" "$(cat "$tmp/err")"
expect "stdin" "$phase_out" "$("$tool" stability /dev/stdin <"$tmp/phase.txt" 2>/dev/null)"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all kavrel-tool stability checks passed"
