#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package in BUILD_DIR (default build/package, made by `cpack --preset package`):
# it holds every file the programs install, it depends on the libraries the programs need (exiv2's
# for the capture time of photos among them, which dpkg-shlibdeps finds), and each program,
# unpacked, answers --version with the version the build was made as. No display is needed.
# Usage: scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
build_dir=${1:-build/package}

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
version=$(cached CMAKE_PROJECT_VERSION)
id=$(cached KALENDO_APP_ID)
package="$build_dir/kalendo_${version}_$(dpkg --print-architecture).deb"

expected=(
  usr/bin/kalendo
  usr/bin/kalendo-cli
  usr/share/man/man1/kalendo.1.gz
  usr/share/man/man1/kalendo-cli.1.gz
  "usr/share/applications/$id.desktop"
  "usr/share/metainfo/$id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$id.svg"
  usr/share/doc/kalendo/copyright
  usr/share/doc/kalendo/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done

[ -f "$package" ] || { echo "check-package: no package $package" >&2; exit 1; }
contents=$(dpkg-deb -c "$package" | awk '{ print $6 }' | sed 's|^\./||')
failed=0
for file in "${expected[@]}"; do
  if ! grep -qxF "$file" <<<"$contents"; then
    echo "check-package: $package lacks $file" >&2
    failed=1
  fi
done

# What dpkg-shlibdeps found: without it the package would install anywhere and then not start.
depends=$(dpkg-deb --field "$package" Depends)
for needed in libqt6widgets6 libexiv2-27 libc6 fonts-dejavu-core; do
  if ! grep -qE "(^|, )$needed( |,|$)" <<<"$depends"; then
    echo "check-package: $package does not depend on $needed (Depends: ${depends:-none})" >&2
    failed=1
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The programs run here may not write into the user's own journal.
export XDG_STATE_HOME="$scratch/state"
dpkg-deb -x "$package" "$scratch"
for program in kalendo kalendo-cli; do
  answer=$(env -u DISPLAY -u WAYLAND_DISPLAY "$scratch/usr/bin/$program" --version)
  if [ "$answer" != "$program $version" ]; then
    echo "check-package: the packaged $program answers '$answer' to --version" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "check-package: $package holds all ${#expected[@]} files"
exit "$failed"
