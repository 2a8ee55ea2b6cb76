#!/usr/bin/env bash
# cmake --install into a temporary prefix puts the programs, the desktop entry, the icons and the
# documentation in their places; the installed programs answer --version and --help, and an
# installed kavrel names the user's data folder as the folder in use.
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
  bin/kavrel bin/kavrel-tool bin/kavrel-sim
  share/applications/kavrel.desktop
  share/icons/hicolor/scalable/apps/kavrel.svg
  share/doc/kavrel/README.md share/doc/kavrel/LICENSE share/doc/kavrel/copyright
  share/doc/kavrel/docs/install.md share/doc/kavrel/docs/running.md
  share/doc/kavrel/examples/kavrel-record.service share/doc/kavrel/examples/kavrel-record@.service
  share/doc/kavrel/examples/kavrel-alerts.yml share/doc/kavrel/examples/kavrel-grafana-dashboard.json
  share/doc/kavrel/docs/fleet.md
)
for size in 16 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/kavrel.png"); done
missing=0
for f in "${expected[@]}"; do
  [ -s "$prefix/$f" ] || { echo "missing: $f"; missing=1; }
done
for f in bin/kavrel bin/kavrel-tool bin/kavrel-sim; do
  [ -x "$prefix/$f" ] || { echo "not executable: $f"; missing=1; }
done
if [ "$missing" -ne 0 ]; then
  echo "installed:"
  (cd "$prefix" && find . -type f | sort)
  exit 1
fi

# Each PNG has the size its folder names (width and height in the IHDR chunk).
for size in 16 48 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/kavrel.png
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
  [ "$dims" = "${size}x${size}" ] || { echo "$png is $dims"; exit 1; }
done

# The desktop entry starts the installed program by name and uses the installed icon.
desktop=$prefix/share/applications/kavrel.desktop
grep -qx 'Exec=kavrel' "$desktop" && grep -qx 'Icon=kavrel' "$desktop" && grep -qx 'Type=Application' "$desktop" ||
  { echo "desktop entry:"; cat "$desktop"; exit 1; }
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
cmp -s "$source/LICENSE" "$prefix/share/doc/kavrel/LICENSE" || { echo "LICENSE differs"; exit 1; }
# The recorder's units, the alert rules and the dashboard are there as examples to copy, unchanged;
# the units start the installed recorder.
for f in kavrel-record.service kavrel-record@.service kavrel-alerts.yml kavrel-grafana-dashboard.json; do
  cmp -s "$source/packaging/$f" "$prefix/share/doc/kavrel/examples/$f" || { echo "$f differs"; exit 1; }
done
for unit in "$prefix"/share/doc/kavrel/examples/kavrel-record{,@}.service; do
  grep -q '^ExecStart=/usr/bin/kavrel-tool record ' "$unit" || { echo "unit starts no recorder:"; cat "$unit"; exit 1; }
done

for program in kavrel kavrel-tool kavrel-sim; do
  out=$("$prefix/bin/$program" --version)
  echo "$out" | head -1 | grep -Eq "^$program [0-9]+\.[0-9]+\.[0-9]+$" || { echo "$program --version: $out"; exit 1; }
  grep -q 'GPL-3.0-or-later' <<<"$out" || { echo "$program --version names no licence: $out"; exit 1; }
done

# An installed kavrel does not write beside itself: --help (no display needed) names the user's
# data folder and the installed documentation, and creates nothing.
data=$prefix/xdg
help=$(env -u DISPLAY XDG_DATA_HOME="$data" "$prefix/bin/kavrel" --help)
grep -qF "Folder in use: $data/kavrel (the user's data folder)" <<<"$help" || { echo "$help"; exit 1; }
grep -qF "Documentation: $prefix/share/doc/kavrel" <<<"$help" || { echo "$help"; exit 1; }
help=$("$prefix/bin/kavrel" --help --dir "$prefix/chosen")
grep -qF "Folder in use: $prefix/chosen (chosen with --dir)" <<<"$help" || { echo "$help"; exit 1; }
[ ! -e "$data" ] && [ ! -e "$prefix/chosen" ] || { echo "--help created a folder"; exit 1; }
# An argument neither Qt nor kavrel knows is refused before any window opens.
status=0
"$prefix/bin/kavrel" --frobnicate >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || { echo "kavrel --frobnicate: exit status $status"; exit 1; }
echo "ok: ${#expected[@]} files installed"
