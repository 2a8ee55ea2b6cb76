#!/usr/bin/env bash
# scripts/check-package-chroot.sh DEB: installs the package with apt into a fresh minimal Debian 12
# system (debootstrap into a temporary folder, packages from deb.debian.org), as a user would on a
# new machine, and checks that it installed its programs, menu entry, icon, manual pages, AppStream
# metadata and completion, and that the programs start there (--version; kavrel's window offscreen for a moment). Needs root and debootstrap.
set -euo pipefail
deb=$(realpath "$1")
mirror=${KAVREL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" -eq 0 ] || { echo "run as root (debootstrap and chroot)"; exit 2; }
command -v debootstrap >/dev/null || { echo "needs the debootstrap package"; exit 2; }

root=$(mktemp -d /tmp/kavrel-chroot-XXXXXX)
mounted=()
cleanup() {
  for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

echo "== debootstrap bookworm (minbase) into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 || { tail -20 "$root.log"; exit 1; }
rm -f "$root.log"
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "== apt install ./$(basename "$deb")"
{
  in_root apt-get update -qq &&
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/tmp/$(basename "$deb")"
} >"$root/tmp/apt.log" 2>&1 || { tail -30 "$root/tmp/apt.log"; exit 1; }

echo "== checks"
for f in /usr/bin/kavrel /usr/bin/kavrel-tool /usr/bin/kavrel-sim /usr/share/applications/kavrel.desktop \
  /usr/share/icons/hicolor/scalable/apps/kavrel.svg /usr/share/icons/hicolor/48x48/apps/kavrel.png \
  /usr/share/doc/kavrel/copyright /usr/share/doc/kavrel/changelog.gz /usr/share/man/man1/kavrel-tool.1.gz \
  /usr/share/metainfo/org.kavrel.kavrel.metainfo.xml /usr/share/bash-completion/completions/kavrel-tool; do
  [ -e "$root$f" ] || { echo "missing after install: $f"; exit 1; }
done
for program in kavrel kavrel-tool kavrel-sim; do in_root "$program" --version | head -1; done
# Every library the programs need resolved.
if in_root sh -c 'ldd /usr/bin/kavrel /usr/bin/kavrel-tool /usr/bin/kavrel-sim' | grep 'not found'; then exit 1; fi
# The window for two seconds on the offscreen platform, then a normal close; it keeps its files in
# the data folder of the user.
in_root env QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=/root/data sh -c \
  'kavrel & pid=$!; sleep 3; kill -TERM $pid; wait $pid'
[ -f "$root/root/data/kavrel/kavrel.ini" ] || { echo "the program wrote no settings into its data folder"; exit 1; }
echo "ok: $(basename "$deb") installs and runs on a fresh Debian 12"
