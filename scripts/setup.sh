#!/usr/bin/env bash
# Installs what building, testing and running Kalendo need on Debian 12: the toolchain, the
# libraries, the time zones, the locales that the tests pin, every other locale precompiled
# (locales-all) for the sweep over them, the tools that render the icons and check the installed
# data files, the man page and the Debian package, and exiv2 for a photo's capture time, with
# exiftool (which a test compares those times with) and jhead (which the photo benchmark measures
# against). Installs only what is missing, so it is safe to run again. Usage: scripts/setup.sh
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  qt6-base-dev libgl-dev fonts-dejavu-core
  tzdata locales locales-all util-linux strace dosfstools
  xvfb xdotool imagemagick libx11-dev
  librsvg2-bin desktop-file-utils appstream groff-base dpkg-dev
  libexiv2-dev libimage-exiftool-perl jhead
  # The real-volume tests boot a small virtual machine with FAT and exFAT images.
  qemu-system-x86 busybox-static cpio exfatprogs
)
wanted_locales=(de_DE.UTF-8 en_US.UTF-8)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

regenerate=0
for name in "${wanted_locales[@]}"; do
  short=$(echo "$name" | sed 's/UTF-8/utf8/')
  if ! locale -a 2>/dev/null | grep -qx "$short"; then
    as_root sed -i "s/^# *\(${name} UTF-8\)/\1/" /etc/locale.gen
    grep -qx "${name} UTF-8" /etc/locale.gen || echo "${name} UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    regenerate=1
  fi
done
if [ "$regenerate" -eq 1 ]; then
  as_root locale-gen >/dev/null
fi
