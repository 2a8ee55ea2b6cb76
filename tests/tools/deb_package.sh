#!/usr/bin/env bash
# The Debian package built by CPack from this build: lintian finds no error and no warning in it
# (its informational notes are printed), its files sit under /usr as installed, it carries the
# copyright file, the changelog, the recorder's examples (systemd units, alert rules, dashboard),
# the manual pages, the AppStream metadata (valid, with the desktop entry and icon it names) and the
# bash completion, and its dependencies name the Qt, QCustomPlot, cpp-httplib (the recorder's
# metrics page) and C++ runtime packages (worked out by dpkg-shlibdeps).
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; exit 1; }
debs=("$out"/kavrel_*.deb)
[ -f "${debs[0]}" ] || { echo "no package written"; cat "$out/cpack.log"; exit 1; }
deb=${debs[0]}

# The paths (a link's own path, not its target).
listing=$(dpkg-deb -c "$deb")
files=$(echo "$listing" | awk '{ print ($(NF - 1) == "->") ? $(NF - 2) : $NF }')
for f in ./usr/bin/kavrel ./usr/bin/kavrel-tool ./usr/bin/kavrel-sim ./usr/share/applications/kavrel.desktop \
  ./usr/share/icons/hicolor/scalable/apps/kavrel.svg ./usr/share/icons/hicolor/48x48/apps/kavrel.png \
  ./usr/share/doc/kavrel/copyright ./usr/share/doc/kavrel/README.md \
  ./usr/share/doc/kavrel/examples/kavrel-record.service ./usr/share/doc/kavrel/examples/kavrel-record@.service \
  ./usr/share/doc/kavrel/examples/kavrel-alerts.yml ./usr/share/doc/kavrel/examples/kavrel-grafana-dashboard.json \
  ./usr/share/doc/kavrel/changelog.gz \
  ./usr/share/man/man1/kavrel.1.gz ./usr/share/man/man1/kavrel-tool.1.gz ./usr/share/man/man1/kavrel-sim.1.gz \
  ./usr/share/metainfo/org.kavrel.kavrel.metainfo.xml ./usr/share/bash-completion/completions/kavrel \
  ./usr/share/bash-completion/completions/kavrel-tool ./usr/share/bash-completion/completions/kavrel-sim; do
  grep -qxF "$f" <<<"$files" || { echo "package lacks $f"; echo "$files"; exit 1; }
done
# Nothing outside /usr: the recorder's unit is an example, no service is installed or started.
outside=$(echo "$files" | grep -v '^\./usr\(/\|$\)' | grep -vx '\./' || true)
[ -z "$outside" ] || { echo "files outside /usr: $outside"; exit 1; }

info=$(dpkg-deb -f "$deb" Package Version Architecture Depends)
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libqt6core6 libqt6gui6 libqcustomplot libcpp-httplib libc6 libstdc++6; do
  grep -q "$p" <<<"$depends" || { echo "Depends lacks $p:"; echo "$info"; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = kavrel ] || { echo "$info"; exit 1; }
grep -q 'GPL-3.0-or-later' <(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/kavrel/copyright) ||
  { echo "copyright file names no licence"; exit 1; }

# The completion of kavrel-tool and kavrel-sim are links to kavrel's.
for program in kavrel-tool kavrel-sim; do
  grep -qE "^l.* \./usr/share/bash-completion/completions/$program -> kavrel$" <<<"$listing" ||
    { echo "the completion of $program is not a link to kavrel's"; echo "$listing" | grep completions; exit 1; }
done

# The metadata with the desktop entry and icons as the package installs them.
tree=$out/tree
dpkg-deb -x "$deb" "$tree"
appstreamcli validate-tree --no-net "$tree/usr" || { echo "appstreamcli validate-tree failed on the package"; exit 1; }

# Lintian: no error, no warning. Informational tags are shown; overridden ones (the package's
# share/lintian/overrides/kavrel, each with its reason) are listed as such.
command -v lintian >/dev/null || { echo "lintian is not installed (scripts/install-deps.sh)"; exit 1; }
status=0
lintian --fail-on error,warning --display-info --show-overrides --tag-display-limit 0 "$deb" >"$out/lintian.txt" 2>&1 ||
  status=$?
echo "lintian $(basename "$deb"):"
sed 's/^/  /' "$out/lintian.txt"
[ "$status" -eq 0 ] || { echo "lintian: errors or warnings (status $status)"; exit 1; }
echo "ok: $(basename "$deb")"
echo "$info"
