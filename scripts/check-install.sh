#!/usr/bin/env bash
# Installs the build in BUILD_DIR (default build/dev) into a scratch directory and runs the
# desktop's validators on what it installs: desktop-file-validate on the menu entry, the AppStream
# checker on the metainfo, groff's warnings on the man pages. Any finding fails, a hint included.
# Usage: scripts/check-install.sh [BUILD_DIR]
set -euo pipefail
build_dir=${1:-build/dev}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR="$scratch" cmake --install "$build_dir" --prefix /usr >/dev/null
share="$scratch/usr/share"

failed=0
report() {
  if [ -n "$2" ]; then
    printf 'check-install: %s:\n%s\n' "$1" "$2" >&2
    failed=1
  fi
}
for entry in "$share"/applications/*.desktop; do
  report "$entry" "$(desktop-file-validate "$entry" 2>&1)"
done
for metainfo in "$share"/metainfo/*.metainfo.xml; do
  # The checker says "Validation was successful." alone when it finds nothing, hints included.
  findings=$(appstreamcli validate --no-net --explain --pedantic "$metainfo" 2>&1 || true)
  [ "$findings" = "✔ Validation was successful." ] || report "$metainfo" "$findings"
done
for page in "$share"/man/man1/*.1; do
  report "$page" "$(groff -man -ww -z "$page" 2>&1)"
done
# Only the program and its data: no headers, libraries or test tools of ours or of anyone else.
installed=$(find "$scratch" -type f -printf '%P\n' | sort)
report "files that are no program or its data" \
  "$(grep -v -E '^usr/(bin|share/(applications|metainfo|icons/hicolor|man/man1))/' <<<"$installed" || true)"
echo "$installed"
[ "$failed" -eq 0 ]
