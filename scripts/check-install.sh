#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build in BUILD_DIR (default build/dev) into a scratch directory and runs the
# desktop's validators on what it installs: desktop-file-validate on the menu entry, the AppStream
# checker on the metainfo, groff's warnings on the man pages. Any finding fails, a hint included.
# Each verdict is read from the validator's exit status and its plain or machine-readable output,
# which read the same under any locale or none. Usage: scripts/check-install.sh [BUILD_DIR]
set -euo pipefail
build_dir=${1:-build/dev}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Nothing here may write into the user's own journal.
export XDG_STATE_HOME="$scratch/state"
DESTDIR="$scratch" cmake --install "$build_dir" --prefix /usr >/dev/null
share="$scratch/usr/share"

failed=0
report() {
  if [ -n "$2" ]; then
    printf 'check-install: %s:\n%s\n' "$1" "$2" >&2
    failed=1
  fi
}
# Runs a validator that prints nothing and exits 0 when it finds nothing; reports what it says.
validate() {
  local subject=$1 findings status=0
  shift
  findings=$("$@" 2>&1) || status=$?
  if [ "$status" -ne 0 ] && [ -z "$findings" ]; then findings="$1 exited with status $status"; fi
  report "$subject" "$findings"
}
for entry in "$share"/applications/*.desktop; do
  validate "$entry" desktop-file-validate "$entry"
done
for metainfo in "$share"/metainfo/*.metainfo.xml; do
  # In YAML the checker lists its findings, hints included, under "Issues:" and prints nothing
  # for a clean file.
  validate "$metainfo" appstreamcli validate --no-net --pedantic --format=yaml "$metainfo"
done
for page in "$share"/man/man1/*.1; do
  validate "$page" groff -man -ww -z "$page"
done
# Only the program and its data: no headers, libraries or test tools of ours or of anyone else.
# The data: the menu entry, metainfo, icons, man pages and the file managers' menus.
data='applications|metainfo|icons/hicolor|man/man1|kio/servicemenus|nemo/actions|file-manager/actions'
installed=$(find "$scratch" -type f -printf '%P\n' | sort)
report "files that are no program or its data" \
  "$(grep -v -E "^usr/(bin|share/($data))/" <<<"$installed" || true)"
echo "$installed"
[ "$failed" -eq 0 ]
