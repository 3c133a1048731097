#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building, testing and running Kalendo need on Debian 12: the toolchain, the
# libraries, the time zones, the locales that the tests pin, every other locale precompiled
# (locales-all) for the sweep over them, exiv2 for a photo's capture time, nlohmann-json for a
# Google Takeout sidecar's time, and the tools that render the icons, check the style, check the
# installed data files, the man page and the Debian package, boot the real-volume tests' virtual
# machine, and compare and measure the photo times (exiftool, jhead). With --build-only, only what building the programs and their Debian package
# needs. Installs only what is missing, so it is safe to run again; as root, or through sudo.
# With --print-build-packages, prints the packages --build-only installs, one a line, and
# installs nothing: the README's list by hand is checked against it.
# Usage: scripts/setup.sh [--build-only | --print-build-packages]
set -euo pipefail

# The programs, their data and the Debian package: the compiler and build tools, Qt, the icons'
# renderer, and dpkg-shlibdeps and file, by which CPack finds the package's dependencies.
build_packages=(
  g++ make cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libexiv2-dev nlohmann-json3-dev
  librsvg2-bin dpkg-dev file
)
# The tests, benchmarks, fuzzing and checks besides.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  # nm, readelf, addr2line and c++filt, for the rule that every function is used by a program.
  binutils
  fonts-dejavu-core
  tzdata locales locales-all util-linux strace dosfstools
  # An ext3 image with small inodes is the volume that keeps coarser times than asked.
  e2fsprogs
  xvfb xdotool x11-utils imagemagick libx11-dev
  desktop-file-utils appstream groff-base
  # The Debian package's check.
  lintian
  libimage-exiftool-perl jhead
  # The real-volume tests boot a small virtual machine with FAT and exFAT images.
  qemu-system-x86 busybox-static cpio exfatprogs
)
wanted_locales=(de_DE.UTF-8 en_US.UTF-8)

case "${1:-}" in
  "") packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  --build-only) packages=("${build_packages[@]}") ;;
  --print-build-packages) printf '%s\n' "${build_packages[@]}"; exit 0 ;;
  *) echo "usage: scripts/setup.sh [--build-only | --print-build-packages]" >&2; exit 2 ;;
esac

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "setup: installing needs root: run scripts/setup.sh as root, or install sudo" >&2
    exit 1
  fi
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

[ "${1:-}" = --build-only ] && exit 0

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
