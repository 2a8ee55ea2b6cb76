#!/usr/bin/env bash
# The Debian package built by CPack from this build: its files sit under /usr as installed, it
# carries the copyright file and the recorder's examples (systemd units, alert rules, dashboard), and its dependencies name the Qt,
# QCustomPlot, cpp-httplib (the recorder's metrics page) and C++ runtime packages (worked out by
# dpkg-shlibdeps).
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; exit 1; }
debs=("$out"/kavrel_*.deb)
[ -f "${debs[0]}" ] || { echo "no package written"; cat "$out/cpack.log"; exit 1; }
deb=${debs[0]}

files=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for f in ./usr/bin/kavrel ./usr/bin/kavrel-tool ./usr/bin/kavrel-sim ./usr/share/applications/kavrel.desktop \
  ./usr/share/icons/hicolor/scalable/apps/kavrel.svg ./usr/share/icons/hicolor/48x48/apps/kavrel.png \
  ./usr/share/doc/kavrel/copyright ./usr/share/doc/kavrel/README.md \
  ./usr/share/doc/kavrel/examples/kavrel-record.service ./usr/share/doc/kavrel/examples/kavrel-record@.service \
  ./usr/share/doc/kavrel/examples/kavrel-alerts.yml ./usr/share/doc/kavrel/examples/kavrel-grafana-dashboard.json; do
  echo "$files" | grep -qxF "$f" || { echo "package lacks $f"; echo "$files"; exit 1; }
done
# Nothing outside /usr: the recorder's unit is an example, no service is installed or started.
outside=$(echo "$files" | grep -v '^\./usr\(/\|$\)' | grep -vx '\./' || true)
[ -z "$outside" ] || { echo "files outside /usr: $outside"; exit 1; }

info=$(dpkg-deb -f "$deb" Package Version Architecture Depends)
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libqt6core6 libqt6gui6 libqcustomplot libcpp-httplib libc6 libstdc++6; do
  echo "$depends" | grep -q "$p" || { echo "Depends lacks $p:"; echo "$info"; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = kavrel ] || { echo "$info"; exit 1; }
grep -q 'GPL-3.0-or-later' <(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/kavrel/copyright) ||
  { echo "copyright file names no licence"; exit 1; }
echo "ok: $(basename "$deb")"
echo "$info"
