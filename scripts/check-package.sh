#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package in BUILD_DIR (default build/package, made by `cpack --preset package`):
# it holds every file the programs install, it depends on the libraries the programs need (exiv2's
# for the capture time of photos among them, which dpkg-shlibdeps finds), lintian finds nothing
# at error or warning in it (its info and pedantic findings are shown), and each program,
# unpacked, answers --version with the version the build was made as. As root, and where no
# kalendo package is installed yet, it then installs the package with apt-get, checks that
# `dpkg -L` lists every file, removes it with `apt-get remove` and checks that every file went.
# No display is needed. Usage: scripts/check-package.sh [BUILD_DIR]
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
# The file managers' menu entries, installed from data/menus/: looked for only where the tree
# that the package was built from has that folder.
menus=(
  "usr/share/kio/servicemenus/$id.desktop"
  usr/share/nemo/actions/kalendo-capture-time.nemo_action
  usr/share/nemo/actions/kalendo-file-names.nemo_action
  "usr/share/file-manager/actions/$id.desktop"
)
if [ -d "$(cached Kalendo_SOURCE_DIR)/data/menus" ]; then
  expected+=("${menus[@]}")
else
  echo "check-package: the tree has no data/menus/: its ${#menus[@]} menu files are not looked for"
fi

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

# Every finding at error or warning fails. lintian says on standard error that it runs as root,
# which is no finding.
command -v lintian >/dev/null || {
  echo "check-package: lintian is missing: scripts/setup.sh installs it" >&2
  exit 1
}
lintian_status=0
findings=$(lintian --fail-on error,warning --pedantic --display-info "$package" 2>&1) ||
  lintian_status=$?
findings=$(grep -vx 'running with root privileges is not recommended!' <<<"$findings" || true)
if [ "$lintian_status" -ne 0 ]; then
  printf 'check-package: lintian on %s (status %d):\n%s\n' "$package" "$lintian_status" \
    "$findings" >&2
  failed=1
elif [ -n "$findings" ]; then
  printf 'check-package: lintian notes on %s:\n%s\n' "$package" "$findings"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The programs run here may not write into the user's own journal.
export XDG_STATE_HOME="$scratch/state"
dpkg-deb -x "$package" "$scratch"
for program in kalendo kalendo-cli; do
  # The first line names the program and its version; the licence follows it.
  answer=$(env -u DISPLAY -u WAYLAND_DISPLAY "$scratch/usr/bin/$program" --version | head -n 1)
  if [ "$answer" != "$program $version" ]; then
    echo "check-package: the packaged $program answers '$answer' to --version" >&2
    failed=1
  fi
done

# Installed as a user installs it: every file is the package's, and every one goes with it. Only
# where the package is not installed already, so that nobody's own installation is replaced.
if [ "$(id -u)" -ne 0 ]; then
  echo "check-package: installing the package needs root: apt-get install and remove not tried"
elif dpkg-query -W -f='${Status}' kalendo 2>/dev/null | grep -q 'install ok installed'; then
  echo "check-package: a kalendo package is installed already: apt-get install and remove not tried"
else
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "$(realpath "$package")" >/dev/null
  listed=$(dpkg -L kalendo)
  for file in "${expected[@]}"; do
    grep -qxF "/$file" <<<"$listed" || {
      echo "check-package: dpkg -L kalendo does not list /$file" >&2
      failed=1
    }
  done
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kalendo >/dev/null
  for file in "${expected[@]}"; do
    if [ -e "/$file" ]; then
      echo "check-package: /$file is left after apt-get remove kalendo" >&2
      failed=1
    fi
  done
fi
[ "$failed" -eq 0 ] && echo "check-package: $package holds all ${#expected[@]} files"
exit "$failed"
