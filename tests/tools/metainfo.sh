#!/usr/bin/env bash
# The AppStream metadata as installed: appstreamcli validates it (and the installed tree: metainfo,
# desktop entry, icon), its id and launchable name the installed desktop entry, its release is the
# version the programs print, its screenshots are the README's (each picture there, in the README's
# order), and it carries a content rating.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh" "$1"
source_dir=$2
need "$tool"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
metainfo=("$prefix"/share/metainfo/*.metainfo.xml)
[ -f "${metainfo[0]}" ] || fail "no metainfo installed in share/metainfo"
[ ${#metainfo[@]} -eq 1 ] || fail "more than one metainfo file: ${metainfo[*]}"
file=${metainfo[0]}
id=$(basename "$file" .metainfo.xml)

appstreamcli validate --no-net --pedantic --explain "$file"
# Strict: no warning and no info either.
appstreamcli validate --no-net --strict "$file" >/dev/null || fail "appstreamcli validate --strict failed"
# The installed tree: the metainfo with its desktop entry and icon.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree failed"

xml() { sed -n "$1" "$file"; }
[ "$(xml 's:.*<id>\(.*\)</id>.*:\1:p')" = "$id" ] || fail "the file name and the <id> differ"
launchable=$(xml 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p')
[ -f "$prefix/share/applications/$launchable" ] || fail "launchable $launchable is not an installed desktop entry"
version=$("$tool" --version | head -1 | awk '{ print $2 }')
xml 's:.*<release version="\([^"]*\)" date="\([0-9-]*\)".*:\1:p' | head -1 | grep -qx "$version" ||
  fail "the newest release is not $version: $(grep '<release ' "$file")"
grep -q '<content_rating type="oars-1.1"' "$file" || fail "no OARS content rating"

# Screenshots: the README's table, same pictures in the same order, the first one the default.
readme_shots=$(grep -oE '!\[[^]]*\]\(docs/screenshots/[^)]+\)' "$source_dir/README.md" | sed 's:.*docs/screenshots/\(.*\)):\1:')
meta_shots=$(xml 's:.*<image>.*/\([^/]*\)</image>.*:\1:p')
[ -n "$readme_shots" ] || fail "no screenshots in README.md"
[ "$readme_shots" = "$meta_shots" ] || fail "screenshots differ from the README's: $meta_shots"
for shot in $meta_shots; do [ -s "$source_dir/docs/screenshots/$shot" ] || fail "no picture docs/screenshots/$shot"; done
grep -A1 '<screenshot type="default">' "$file" | grep -q '<caption>Main window' || fail "the default screenshot is not the main window"
echo "ok: $id, release $version, $(echo "$meta_shots" | wc -l) screenshots"
