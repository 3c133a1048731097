#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Boots a small virtual machine from Debian's own kernel package with FAT12, FAT16, FAT32, msdos
# and exFAT images as disks, runs the guest's checks there (guest_init.sh: kalendo-cli and the
# core's volume test on the kernel's real drivers), then reads the images' directory entries here
# and checks them against the fields the guest expects. Fails with the guest's console log when a
# check fails or the guest does not finish within 150 s.
#
# The kernel package is the one linux-image-amd64 depends on, fetched with apt-get download,
# unpacked with dpkg-deb and kept by version under the cache folder; it is never installed.
#
# Usage: run_guest.sh --cli BIN --volume-test BIN --kernel-zone BIN --list-entries BIN
#                     --work DIR --cache DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
while [ $# -gt 0 ]; do
  case "$1" in
    --cli) cli=$2 ;;
    --volume-test) volume_test=$2 ;;
    --kernel-zone) kernel_zone=$2 ;;
    --list-entries) list_entries=$2 ;;
    --work) work=$2 ;;
    --cache) cache=$2 ;;
    *) echo "run_guest: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
# The tools' own words are read below (apt-cache's fields, the guest's console): in English,
# whatever the user's locale.
export LC_ALL=C
work=$(realpath -m "$work")
cache=$(realpath -m "$cache")
started=$(date +%s.%N)

for tool in qemu-system-x86_64 busybox cpio mkfs.vfat mkfs.exfat; do
  command -v "$tool" >/dev/null || { echo "run_guest: $tool is missing; run scripts/setup.sh" >&2; exit 1; }
done

# The kernel.
package=$(apt-cache depends linux-image-amd64 2>/dev/null |
          awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }')
[ -n "$package" ] || { echo "run_guest: apt-cache knows no linux-image-amd64; run apt-get update" >&2; exit 1; }
version=$(apt-cache show --no-all-versions "$package" | awk '$1 == "Version:" { print $2; exit }')
kernel_root="$cache/${package}_$version"
if [ ! -e "$kernel_root/unpacked" ]; then
  rm -rf "$kernel_root" && mkdir -p "$kernel_root/deb"
  (cd "$kernel_root/deb" && apt-get download -q "$package=$version" >/dev/null 2>&1) ||
    { echo "run_guest: apt-get download $package=$version failed" >&2; exit 1; }
  dpkg-deb -x "$kernel_root"/deb/*.deb "$kernel_root/tree"
  rm -rf "$kernel_root/deb"
  touch "$kernel_root/unpacked"
fi
release=${package#linux-image-}
vmlinuz="$kernel_root/tree/boot/vmlinuz-$release"
modules="$kernel_root/tree/lib/modules/$release/kernel"

# The initramfs: busybox, the modules (in the order they depend on each other), the programs with
# the libraries they load, and the zones the checks use.
rm -rf "$work" && mkdir -p "$work/root"/{bin,sbin,modules,tmp,proc,sys,dev,mnt,usr/share/zoneinfo/Europe}
root="$work/root"
cp "$(command -v busybox)" "$root/bin/busybox"
for module in drivers/virtio/virtio_ring drivers/virtio/virtio \
              drivers/virtio/virtio_pci_legacy_dev drivers/virtio/virtio_pci_modern_dev \
              drivers/virtio/virtio_pci drivers/block/virtio_blk drivers/block/loop \
              fs/fat/fat fs/fat/vfat fs/fat/msdos fs/exfat/exfat \
              fs/nls/nls_ascii fs/nls/nls_utf8 fs/nls/nls_cp437; do
  cp "$modules/$module.ko" "$root/modules/"
  echo "${module##*/}" >>"$root/modules/order"
done
for program in "$cli:kalendo-cli" "$volume_test:fat_volume_test" "$kernel_zone:kernel_zone" \
               "$(command -v mkfs.vfat):mkfs.vfat"; do
  cp "${program%%:*}" "$root/bin/${program##*:}"
  ldd "${program%%:*}" | awk '/=>/ { print $3 } !/=>/ && $1 ~ /^\// { print $1 }' |
    while read -r library; do
      mkdir -p "$root$(dirname "$library")"
      cp -L "$library" "$root$library"
    done
done
cp /usr/share/zoneinfo/UTC "$root/usr/share/zoneinfo/"
cp /usr/share/zoneinfo/Europe/Berlin "$root/usr/share/zoneinfo/Europe/"
cp "$here/guest_init.sh" "$root/init"
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1 >"$work/initramfs.gz")

# The images, as a camera or a computer formats them.
mkdir -p "$work/images"
make_image() {  # name, size in MiB, mkfs command
  truncate -s "$2M" "$work/images/$1.img"
  "${@:3}" "$work/images/$1.img" >/dev/null
}
make_image fat12 4 mkfs.vfat -F 12 -n FAT12
make_image fat16 16 mkfs.vfat -F 16 -n FAT16
make_image fat32 40 mkfs.vfat -F 32 -n FAT32
make_image msdos 16 mkfs.vfat -F 16 -n MSDOS
make_image exfat 16 mkfs.exfat -L EXFAT
disks=()
for image in fat12 fat16 fat32 msdos exfat; do
  disks+=(-drive "file=$work/images/$image.img,format=raw,if=virtio,cache=unsafe")
done

# KVM opens on some machines and then hangs at boot (this one, nested), where no fallback helps:
# software emulation unless KALENDO_GUEST_ACCEL asks for more ("kvm:tcg" tries KVM first).
accelerators=
IFS=: read -r -a wanted <<<"${KALENDO_GUEST_ACCEL:-tcg}"
for accelerator in "${wanted[@]}"; do accelerators+=" -accel $accelerator"; done

console="$work/console.log"
booted=$(date +%s.%N)
status=0
timeout -s KILL 150 qemu-system-x86_64 $accelerators -m 512 -smp 2 -nographic \
  -no-reboot -nic none -kernel "$vmlinuz" -initrd "$work/initramfs.gz" \
  -append "console=ttyS0 quiet panic=-1 rdinit=/init" "${disks[@]}" \
  </dev/null >"$console" 2>&1 || status=$?
finished=$(date +%s.%N)
tr -d '\r' <"$console" >"$console.txt"

fail() {
  echo "run_guest: $1; the guest's console:" >&2
  cat "$console.txt" >&2
  exit 1
}
[ "$status" -ne 137 ] || fail "the guest did not finish within 150 s"
grep -q '^GUEST-RESULT ' "$console.txt" || fail "the guest ended without a result (qemu status $status)"

# What the drivers wrote: each ENTRY line of the guest names an image, a path and the fields.
failures=0
for image in fat12 fat16 fat32 msdos exfat; do
  "$list_entries" "$work/images/$image.img" >"$work/images/$image.entries" ||
    fail "the entries of $image.img cannot be read"
done
while IFS=$'\t' read -r _ image path fields; do
  line=$(awk -F '\t' -v p="$path" '$1 == p { print; exit }' "$work/images/$image.entries")
  if [ "${line#*$'\t'}" = "$fields" ]; then
    echo "ok entry $image $path"
  else
    echo "FAIL entry $image $path: the image holds '${line#*$'\t'}', the guest expects '$fields'"
    failures=$((failures + 1))
  fi
done < <(grep $'^ENTRY\t' "$console.txt")

grep -E '^(ok|FAIL|SKIP) ' "$console.txt" || true
grep -oE 'GUEST-(BOOTED|RESULT) .*' "$console.txt"
awk -v s="$started" -v b="$booted" -v f="$finished" \
  'BEGIN { printf "run_guest: setup %.1f s, guest %.1f s, total %.1f s\n", b - s, f - b, f - s }'
if [ "$failures" -ne 0 ] || ! grep -q '^GUEST-RESULT failures=0$' "$console.txt"; then
  fail "a check failed"
fi
