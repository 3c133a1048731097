#!/bin/busybox sh
# The guest's checks, run as its first process: loads the FAT and exFAT drivers, mounts each image
# with each way a FAT volume keeps its times, sets and reads stamps through kalendo-cli, runs the
# core's volume test, and prints a line for each check ("ok ...", "FAIL ...") and one ENTRY line
# for each file whose directory entry the host then reads from the image: the image, the path
# below its root and the fields expected there (packed date and time, hundredths, offset byte).
# Ends with "GUEST-RESULT failures=N", the images unmounted and synced.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
echo "GUEST-BOOTED $(cut -d ' ' -f 1 /proc/uptime) s"

failures=0
check() {  # name, what is, what should be
  if [ "$2" = "$3" ]; then
    echo "ok $1"
  else
    echo "FAIL $1: got '$2', want '$3'"
    failures=$((failures + 1))
  fi
}
finish() {
  umount /mnt 2>/dev/null
  sync
  echo "GUEST-RESULT failures=$failures"
  poweroff -f
}

while read -r module; do
  insmod "/modules/$module.ko" || check "insmod $module" failed loaded
done </modules/order
for disk in vda vdb vdc vdd vde; do
  tries=0
  while [ ! -b "/dev/$disk" ] && [ $tries -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
done
fat12=/dev/vda fat16=/dev/vdb fat32=/dev/vdc msdos=/dev/vdd exfat=/dev/vde
# udev's links, which the volume identity of exFAT reads: the volume serial as udev writes it,
# from the boot sector (FAT12 and FAT16 at byte 39, FAT32 at 67, exFAT at 100).
mkdir -p /dev/disk/by-uuid /dev/disk/by-label
for disk in "vda 39 FAT12" "vdb 39 FAT16" "vdc 67 FAT32" "vdd 39 MSDOS" "vde 100 EXFAT"; do
  set -- $disk
  uuid=$(od -A n -t x1 -j "$2" -N 4 "/dev/$1" |
         awk '{ print toupper($4 $3) "-" toupper($2 $1) }')
  ln -s "../../$1" "/dev/disk/by-uuid/$uuid"
  ln -s "../../$1" "/dev/disk/by-label/$3"
done

export XDG_STATE_HOME=/tmp/state TZ=Europe/Berlin
mkdir -p "$XDG_STATE_HOME"

# The packed stamp of a date and time, unsigned; and as kalendo-cli prints it (from 2044 on, as
# the negative 32-bit number).
pack() {
  echo $(( ($1 - 1980) << 25 | $2 << 21 | $3 << 16 | $4 << 11 | $5 << 5 | $6 / 2 ))
}
signed() { [ "$1" -ge 2147483648 ] && echo $(($1 - 4294967296)) || echo "$1"; }
stamp_of() { kalendo-cli get "$1" | cut -f 1; }
# The packed fields of an instant on a clock `minutes` east of UTC.
fields_at() {  # instant, minutes
  set -- $(date -u -d "@$(($1 + $2 * 60))" '+%Y %m %d %H %M %S')
  pack "$1" "$((1$2 - 100))" "$((1$3 - 100))" "$((1$4 - 100))" "$((1$5 - 100))" "$((1$6 - 100))"
}

# An odd second to the hundredth: 2024-06-15 13:17:59.37 UTC.
odd_instant=1718457479
touch -d '2024-06-15 13:17:59.37' /tmp/odd-reference 2>/dev/null ||
  touch -d "@$odd_instant" /tmp/odd-reference

# Set and get on a FAT volume: each stamp is stored as its very fields, whatever the zone.
fat_setup() {  # tag, image, device, type, options, kernel zone (minutes west), clock (minutes east)
  tag=$1 image=$2 device=$3 type=$4 options=$5 clock=$7
  kernel_zone "$6"
  if ! mount -t "$type" -o "$options" "$device" /mnt; then
    check "$tag mount $type -o $options" failed mounted
    return
  fi
  mkdir "/mnt/$tag"
  for row in "gap 2024 3 31 2 30 0" "overlap 2024 10 27 2 30 0" "first 1980 1 1 0 0 0" \
             "last 2107 12 31 23 59 58" "leap 2024 2 29 12 0 0"; do
    set -- $row
    file="/mnt/$tag/$1.jpg"
    stamp=$(pack "$2" "$3" "$4" "$5" "$6" "$7")
    touch "$file"
    kalendo-cli set --no-journal "$(signed "$stamp")" "$file" >/dev/null 2>&1
    check "$tag $type $options $1: set exits 0" "$?" 0
    check "$tag $type $options $1: get" "$(stamp_of "$file")" "$(signed "$stamp")"
    printf 'ENTRY\t%s\t%s\t%s\t0\t0\n' "$image" "$tag/$1.jpg" "$stamp"
  done
  # The odd second and the hundredths go: the volume keeps two-second steps, no finding.
  file="/mnt/$tag/odd.jpg"
  touch "$file"
  kalendo-cli set --no-journal --reference=/tmp/odd-reference "$file" >/dev/null 2>&1
  check "$tag $type $options odd second: set exits 0" "$?" 0
  stamp=$(fields_at "$odd_instant" "$clock")
  check "$tag $type $options odd second: get" "$(stamp_of "$file")" "$stamp"
  printf 'ENTRY\t%s\t%s\t%s\t0\t0\n' "$image" "$tag/odd.jpg" "$stamp"
  if [ "$type" = vfat ]; then
    name="A long name of a photo.jpeg"
    case "$options" in *utf8*) name="Ein längerer Name für das Foto.jpeg" ;; esac
    stamp=$(pack 2019 7 4 18 30 12)
    touch "/mnt/$tag/$name"
    kalendo-cli set --no-journal "$stamp" "/mnt/$tag/$name" >/dev/null 2>&1
    check "$tag $type $options long name" "$(stamp_of "/mnt/$tag/$name")" "$stamp"
    printf 'ENTRY\t%s\t%s\t%s\t0\t0\n' "$image" "$tag/$name" "$stamp"
  fi
  umount /mnt
}

for volume in "fat12 $fat12 vfat" "fat16 $fat16 vfat" "fat32 $fat32 vfat" "msdos $msdos msdos"; do
  set -- $volume
  udisks=shortname=mixed,utf8,flush
  [ "$3" = msdos ] && udisks=flush
  fat_setup a "$1" "$2" "$3" tz=UTC 0 0
  fat_setup b "$1" "$2" "$3" time_offset=120 0 120
  fat_setup c "$1" "$2" "$3" time_offset=-420 0 -420
  fat_setup d "$1" "$2" "$3" rw 0 0
  fat_setup e "$1" "$2" "$3" rw -60 60
  fat_setup f "$1" "$2" "$3" "$udisks" -60 60
done
kernel_zone 0

finish
