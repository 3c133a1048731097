#!/bin/busybox sh
# SPDX-License-Identifier: GPL-3.0-or-later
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

# The ENTRY line of a file: msdos keeps 8.3 names in upper case, which it shows in lower case.
entry() {  # image, type, path, packed fields, hundredths, offset byte
  path=$3
  [ "$2" = msdos ] && path=$(echo "$path" | tr a-z A-Z)
  printf 'ENTRY\t%s\t%s\t%s\t%s\t%s\n' "$1" "$path" "$4" "$5" "$6"
}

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
    entry "$image" "$type" "$tag/$1.jpg" "$stamp" 0 0
  done
  # The odd second and the hundredths go: the volume keeps two-second steps, no finding.
  file="/mnt/$tag/odd.jpg"
  touch "$file"
  kalendo-cli set --no-journal --reference=/tmp/odd-reference "$file" >/dev/null 2>&1
  check "$tag $type $options odd second: set exits 0" "$?" 0
  stamp=$(fields_at "$odd_instant" "$clock")
  check "$tag $type $options odd second: get" "$(stamp_of "$file")" "$stamp"
  entry "$image" "$type" "$tag/odd.jpg" "$stamp" 0 0
  if [ "$type" = vfat ]; then
    name="A long name of a photo.jpeg"
    case "$options" in *utf8*) name="Ein längerer Name für das Foto.jpeg" ;; esac
    stamp=$(pack 2019 7 4 18 30 12)
    touch "/mnt/$tag/$name"
    kalendo-cli set --no-journal "$stamp" "/mnt/$tag/$name" >/dev/null 2>&1
    check "$tag $type $options long name" "$(stamp_of "/mnt/$tag/$name")" "$stamp"
    entry "$image" "$type" "$tag/$name" "$stamp" 0 0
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
# exFAT keeps UTC to the hundredth, whatever it is mounted with; the zone of the process
# (Europe/Berlin) makes the stamp.
odd_hundredths=$(stat -c %y /tmp/odd-reference | sed 's/.*:[0-9][0-9]\.\([0-9][0-9]\).*/1\1/')
exfat_setup() {  # tag, options, kernel zone
  tag=$1 options=$2
  kernel_zone "$3"
  if ! mount -t exfat -o "$options" "$exfat" /mnt; then
    check "$tag mount exfat -o $options" failed mounted
    return
  fi
  mkdir "/mnt/$tag"
  for row in "summer 2024 6 15 13 17 58 2024 6 15 11 17 58" "winter 2024 1 15 8 0 0 2024 1 15 7 0 0" \
             "leap 2024 2 29 12 0 0 2024 2 29 11 0 0" "last 2107 12 31 23 59 58 2107 12 31 22 59 58"; do
    set -- $row
    file="/mnt/$tag/$1.jpg"
    stamp=$(pack "$2" "$3" "$4" "$5" "$6" "$7")
    touch "$file"
    kalendo-cli set --no-journal "$(signed "$stamp")" "$file" >/dev/null 2>&1
    check "$tag exfat $options $1: set exits 0" "$?" 0
    check "$tag exfat $options $1: get" "$(stamp_of "$file")" "$(signed "$stamp")"
    entry exfat exfat "$tag/$1.jpg" "$(pack "$8" "$9" "${10}" "${11}" "${12}" "${13}")" 0 128
  done
  # On a volume of local time the zone's gap names no time, and in its overlap a file keeps its
  # own offset (here winter's).
  file="/mnt/$tag/overlap.jpg"
  touch "$file"
  kalendo-cli set --no-journal "$(pack 2024 1 15 8 0 0)" "$file"
  kalendo-cli set --no-journal "$(pack 2024 3 31 2 30 0)" "$file" 2>/dev/null
  check "$tag exfat $options gap: set exits 1" "$?" 1
  check "$tag exfat $options gap: left as it was" "$(stamp_of "$file")" "$(pack 2024 1 15 8 0 0)"
  kalendo-cli set --no-journal "$(pack 2024 10 27 2 30 0)" "$file"
  check "$tag exfat $options overlap: get" "$(stamp_of "$file")" "$(pack 2024 10 27 2 30 0)"
  entry exfat exfat "$tag/overlap.jpg" "$(pack 2024 10 27 1 30 0)" 0 128
  file="/mnt/$tag/odd.jpg"
  touch "$file"
  kalendo-cli set --no-journal --reference=/tmp/odd-reference "$file" >/dev/null 2>&1
  check "$tag exfat $options odd second: set exits 0" "$?" 0
  check "$tag exfat $options odd second: get" "$(stamp_of "$file")" "$(pack 2024 6 15 15 17 58)"
  entry exfat exfat "$tag/odd.jpg" "$(pack 2024 6 15 13 17 58)" "$odd_hundredths" 128
  umount /mnt
}
exfat_setup g time_offset=120 0
exfat_setup h time_offset=-420 0
exfat_setup i rw 0
exfat_setup j rw -60
kernel_zone 0

# exFAT's range: a time before 1980 UTC is refused for its file before anything is set (the
# driver would move it to 1980 without a word), in a dry run as in a run.
mount -t exfat "$exfat" /mnt
file=/mnt/clamp.jpg
touch "$file"
kalendo-cli set --no-journal "$(pack 2024 6 15 13 17 58)" "$file"
check "clamp: set -n refuses" \
  "$(kalendo-cli set -n --text 1979-12-31T23:59:59Z "$file" 2>&1 >/dev/null |
     grep -c 'its volume holds times from')" 1
kalendo-cli set --text 1979-12-31T23:59:59Z "$file" 2>/tmp/clamp.err
check "clamp: set exits 1" "$?" 1
check "clamp: set names the range" \
  "$(grep -c 'its volume holds times from 1980-01-01T01:00:00+01:00 to 2108-01-01T00:59:59.99+01:00' /tmp/clamp.err)" 1
cat /tmp/clamp.err
check "clamp: left as it was" "$(stamp_of "$file")" "$(pack 2024 6 15 13 17 58)"
# So is a DOSTIME whose local time lies before 1980 UTC.
kalendo-cli set 2162688 "$file" 2>/tmp/clamp.err
check "clamp: a stamp before 1980 UTC exits 1" "$?" 1
check "clamp: a stamp before 1980 UTC is refused" "$(grep -c 'its volume holds times from' /tmp/clamp.err)" 1
check "clamp: a stamp before 1980 UTC leaves the file" "$(stamp_of "$file")" "$(pack 2024 6 15 13 17 58)"
umount /mnt

# Undo after the card comes back: a FAT volume numbers its inodes anew at each mount.
remount() {  # device, type, options
  umount /mnt
  mount -t "$2" -o "$3" "$1" /mnt
  ls -lR /mnt >/dev/null  # numbers the other entries first, as a file manager would
}
revisit() {  # tag, device, type, options
  mount -t "$3" -o "$4" "$2" /mnt
  file=/mnt/card.jpg
  touch "$file"
  kalendo-cli set --no-journal "$(pack 2001 2 3 4 5 6)" "$file"
  kalendo-cli set "$(pack 2022 8 9 10 11 12)" "$file"
  before=$(stat -c %i "$file")
  remount "$2" "$3" "$4"
  echo "$1: inode $before before the remount, $(stat -c %i "$file") after"
  kalendo-cli undo
  check "$1: undo after a remount exits 0" "$?" 0
  check "$1: undo after a remount restores" "$(stamp_of "$file")" "$(pack 2001 2 3 4 5 6)"
  rm "$file"
  umount /mnt
}
revisit "remount vfat" "$fat16" vfat shortname=mixed,utf8,flush
revisit "remount exfat" "$exfat" exfat rw

# After a remount a renamed file is not found, and a volume that is not mounted, or mounted
# twice, leaves the step to undo later.
mount -t vfat "$fat16" /mnt
touch /mnt/moved.jpg
kalendo-cli set --no-journal "$(pack 2001 2 3 4 5 6)" /mnt/moved.jpg
kalendo-cli set "$(pack 2022 8 9 10 11 12)" /mnt/moved.jpg
remount "$fat16" vfat rw
mv /mnt/moved.jpg /mnt/renamed.jpg
check "renamed: undo says not found" "$(kalendo-cli undo 2>&1 | grep -c 'was not found')" 1
check "renamed: left as it is" "$(stamp_of /mnt/renamed.jpg)" "$(pack 2022 8 9 10 11 12)"
kalendo-cli set "$(pack 2023 3 3 3 3 2)" /mnt/renamed.jpg
umount /mnt
check "unmounted: undo refuses" "$(kalendo-cli undo 2>&1 | grep -c 'is not mounted')" 1
mount -t vfat "$fat16" /mnt
mkdir -p /mnt2
mount -t vfat "$fat16" /mnt2
check "mounted twice: undo refuses" "$(kalendo-cli undo 2>&1 | grep -c 'is mounted twice')" 1
umount /mnt2
kalendo-cli undo
check "mounted again: undo exits 0" "$?" 0
check "mounted again: undo restores" "$(stamp_of /mnt/renamed.jpg)" "$(pack 2022 8 9 10 11 12)"
umount /mnt

# Without /dev/disk an exFAT volume has no name: -v says that undo will not outlive a remount.
mount -t exfat "$exfat" /mnt
touch /mnt/nameless.jpg
mv /dev/disk /dev/disk.away
check "no name: -v warns" \
  "$(kalendo-cli set -v "$(pack 2023 3 3 3 3 2)" /mnt/nameless.jpg 2>&1 | grep -c 'no name')" 1
mv /dev/disk.away /dev/disk
umount /mnt

# A step over many files, undone after a remount.
mount -t vfat -o tz=UTC "$fat32" /mnt
mkdir /mnt/many
i=1
while [ $i -le 2000 ]; do echo "/mnt/many/f$i.txt"; i=$((i + 1)); done | xargs touch
kalendo-cli set --no-journal -r "$(pack 2010 1 1 0 0 0)" /mnt/many
kalendo-cli set -r "$(pack 2020 5 5 5 5 4)" /mnt/many
check "many: set" "$(kalendo-cli get -r /mnt/many | cut -f 1 | grep -c "^$(pack 2020 5 5 5 5 4)$")" 2000
remount "$fat32" vfat tz=UTC
kalendo-cli undo
check "many: undo after a remount exits 0" "$?" 0
check "many: undo" "$(kalendo-cli get -r /mnt/many | cut -f 1 | grep -c "^$(pack 2010 1 1 0 0 0)$")" 2000
entry fat32 vfat many/f1.txt "$(pack 2010 1 1 0 0 0)" 0 0
entry fat32 vfat many/f2000.txt "$(pack 2010 1 1 0 0 0)" 0 0
umount /mnt

# Folders on a card, each dated by its newest entry and undone after a remount, where they are
# found by place; a file that took a folder's place with the folder's very time is no folder,
# and undo leaves it.
mount -t vfat -o tz=UTC "$fat32" /mnt
mkdir -p /mnt/trip/day1 /mnt/swap
touch -d '2019-05-05 05:05:06Z' /mnt/trip/day1/a.jpg
touch -d '2018-04-04 04:04:04Z' /mnt/trip/b.jpg /mnt/swap/x.jpg
touch -d '2000-01-01 00:00:00Z' /mnt/trip/day1 /mnt/trip /mnt/swap
kalendo-cli set -r --dirs-from-newest /mnt/trip /mnt/swap
check "folders: set" "$(stamp_of /mnt/trip/day1) $(stamp_of /mnt/trip) $(stamp_of /mnt/swap)" \
  "$(pack 2019 5 5 5 5 6) $(pack 2019 5 5 5 5 6) $(pack 2018 4 4 4 4 4)"
remount "$fat32" vfat tz=UTC
rm -r /mnt/swap
touch -d '2018-04-04 04:04:04Z' /mnt/swap
kalendo-cli undo 2>/tmp/folders.err
check "folders: undo after a remount exits 1" "$?" 1
check "folders: the file in a folder's place is left" \
  "$(grep -c 'swap has changed since' /tmp/folders.err) $(stamp_of /mnt/swap)" \
  "1 $(pack 2018 4 4 4 4 4)"
check "folders: undo" "$(stamp_of /mnt/trip/day1) $(stamp_of /mnt/trip)" \
  "$(pack 2000 1 1 0 0 0) $(pack 2000 1 1 0 0 0)"
umount /mnt

# What a volume that keeps less keeps of each kind of time asked for, and what -v says of it, as
# exact_targets_test checks on tmpfs and ext: 2024-03-05T14:03:05Z is an odd second, and the
# reference on /tmp holds it to the nanosecond.
modified() {  # file: its modification time as SECONDS.NANOSECONDS
  set -- $(stat -c '%Y %y' "$1")
  echo "$1.${3#*.}"
}
touch /tmp/reference
kalendo-cli set --no-journal --text=2024-03-05T14:03:05.987654321Z /tmp/reference
check "the reference's time" "$(modified /tmp/reference)" 1709647385.987654321
# Mounts a volume on /mnt, the kernel's zone UTC, with a folder `tag` for the rows.
mount_tag() {  # tag, device, type, options
  kernel_zone 0
  mount -t "$3" -o "$4" "$2" /mnt && mkdir -p "/mnt/$1" && return
  check "$1 mount $3 -o $4" failed mounted
  return 1
}
asked_by() {  # row name: what it asks kalendo-cli for
  case "$1" in
    fraction) echo --text=2024-03-05T14:03:05.75Z ;;
    offset) echo --text=2024-03-05T15:03:05.123456789+01:00 ;;
    wall) echo --text=2024-03-05T14:03:05 ;;  # on the file's clock
    at) echo --text=@1709647385.5 ;;
    reference) echo --reference=/tmp/reference ;;
    shift) echo --shift=+1h1s ;;  # of 2024-03-05T14:03:05.75Z, as the volume kept it
    even) echo --text=2024-03-05T14:03:04Z ;;
  esac
}
# Each row, all of 2024-03-05: the name, the time kept and the time asked on the file's clock as
# -v tells them ("-" where the volume keeps what was asked and -v says nothing), the time that
# get --exact prints (in Europe/Berlin, +01:00 then), and the entry's hour, minute, second and
# hundredths. The stamp is the entry's fields on FAT, the local time's on exFAT.
targets() {  # tag, image, device, type, options, what the volume keeps, offset byte, rows
  tag=$1 image=$2 device=$3 type=$4 options=$5 grid=$6 offset=$7
  shift 7
  mount_tag "$tag" "$device" "$type" "$options" || return
  for row in "$@"; do
    set -- $row
    what="$tag $type $options $1" file="/mnt/$tag/$1.jpg" args=$(asked_by "$1")
    kept=$2 asked=$3 exact=$4 fields=$(pack 2024 3 5 "$5" "$6" "$7") hundredths=$8
    before=2001-02-03T04:05:06Z
    [ "$1" = shift ] && before=2024-03-05T14:03:05.75Z
    touch "$file"
    kalendo-cli set --no-journal --text="$before" "$file"
    kalendo-cli set -v "$args" "$file" >/tmp/set.out 2>/tmp/set.err
    check "$what: set exits 0" "$?" 0
    check "$what: set -v shows the change" "$(grep -c '' /tmp/set.out)" 1
    told=
    [ "$kept" = - ] ||
      told="kalendo-cli: $file: kept 2024-03-05 $kept for 2024-03-05 $asked: the volume keeps $grid"
    check "$what: set -v tells what was kept" "$(cat /tmp/set.err)" "$told"
    stamp=$fields
    if [ "$type" = exfat ]; then
      set -- $(echo "${exact%.*}" | tr : ' ')
      stamp=$(pack 2024 3 5 $((1$1 - 100)) $((1$2 - 100)) $((1$3 - 100)))
    fi
    check "$what: get --exact" "$(kalendo-cli get --exact "$file")" \
      "$(printf '%s\t2024-03-05T%s+01:00\t%s' "$stamp" "$exact" "$file")"
    entry "$image" "$type" "$tag/${file##*/}" "$fields" "$hundredths" "$offset"
    # The same time again is the time the file has: nothing to change.
    case "$args" in --shift*) continue ;; esac
    had=$(modified "$file")
    kalendo-cli set -v "$args" "$file" >/tmp/set.out 2>/dev/null
    check "$what: set again exits 0" "$?" 0
    check "$what: set again shows no change" "$(cat /tmp/set.out)" ""
    check "$what: set again leaves the file" "$(modified "$file")" "$had"
  done
  umount /mnt
}
targets k fat32 "$fat32" vfat tz=UTC "two seconds" 0 \
  "fraction 14:03:04 14:03:05.75 15:03:04.000000000 14 3 4 0" \
  "offset 14:03:04 14:03:05.123456789 15:03:04.000000000 14 3 4 0" \
  "wall 14:03:04 14:03:05 15:03:04.000000000 14 3 4 0" \
  "at 14:03:04 14:03:05.5 15:03:04.000000000 14 3 4 0" \
  "reference 14:03:04 14:03:05.987654321 15:03:04.000000000 14 3 4 0" \
  "shift 15:03:04 15:03:05 16:03:04.000000000 15 3 4 0" \
  "even - - 15:03:04.000000000 14 3 4 0"
targets l fat32 "$fat32" vfat time_offset=120 "two seconds" 0 \
  "fraction 16:03:04 16:03:05.75 15:03:04.000000000 16 3 4 0" \
  "offset 16:03:04 16:03:05.123456789 15:03:04.000000000 16 3 4 0" \
  "wall 14:03:04 14:03:05 13:03:04.000000000 14 3 4 0" \
  "at 16:03:04 16:03:05.5 15:03:04.000000000 16 3 4 0" \
  "reference 16:03:04 16:03:05.987654321 15:03:04.000000000 16 3 4 0" \
  "shift 17:03:04 17:03:05 16:03:04.000000000 17 3 4 0" \
  "even - - 15:03:04.000000000 16 3 4 0"
targets m exfat "$exfat" exfat rw "hundredths of a second" 128 \
  "fraction - - 15:03:05.750000000 14 3 4 175" \
  "offset 15:03:05.12 15:03:05.123456789 15:03:05.120000000 14 3 4 112" \
  "wall - - 14:03:05.000000000 13 3 4 100" \
  "at - - 15:03:05.500000000 14 3 4 150" \
  "reference 15:03:05.98 15:03:05.987654321 15:03:05.980000000 14 3 4 198" \
  "shift - - 16:03:06.750000000 15 3 6 75" \
  "even - - 15:03:04.000000000 14 3 4 0"

# Each volume's range: a time within it is kept on the volume's grid, a time outside it is
# refused before anything is set and the file keeps the time it had (2001-02-03T04:05:06Z),
# never moved to the nearer end. Each row: the time asked, as seconds and hundredths since 1970,
# and whether FAT mounted tz=UTC, FAT mounted time_offset=120 and exFAT hold it (the column of
# the volume); then the clock its entries keep (minutes east) and the range a refusal names.
range_rows() {  # tag, image, device, type, options, column, clock, offset byte, range
  tag=$1 image=$2 device=$3 type=$4 options=$5 column=$6 clock=$7 offset=$8 range=$9
  mount_tag "$tag" "$device" "$type" "$options" || return
  for row in "1975-01-01T00:00:00Z 157766400 0 no no no" \
             "1979-12-31T23:59:59Z 315532799 0 no yes no" \
             "1979-12-31T23:59:59+02:00 315525599 0 no no no" \
             "1980-01-01T00:00:00+02:00 315525600 0 no yes no" \
             "1980-01-01T00:00:00Z 315532800 0 yes yes yes" \
             "2107-12-31T23:59:58+02:00 4354811998 0 yes yes yes" \
             "2107-12-31T23:59:58Z 4354819198 0 yes no yes" \
             "2107-12-31T23:59:59.99Z 4354819199 99 yes no yes" \
             "2108-01-01T00:00:00Z 4354819200 0 no no no" \
             "2150-01-01T00:00:00Z 5680281600 0 no no no"; do
    set -- $row
    text=$1 seconds=$2 hundredths=$3 held=$(echo "$4 $5 $6" | cut -d ' ' -f "$column")
    what="$tag $type $options range $text" file="/mnt/$tag/$(echo "$1" | tr : -).txt"
    touch "$file"
    kalendo-cli set --no-journal --text=2001-02-03T04:05:06Z "$file"
    kalendo-cli set --text "$text" "$file" 2>/tmp/set.err
    code=$?
    refused=$(grep -F 'cannot be ' /tmp/set.err | grep -cF ": its volume holds times from $range")
    # FAT keeps the even second before; exFAT the hundredths, in its entry those beyond the even
    # second (0 to 199).
    kept=981173106.000000000 beyond=0
    if [ "$held" = yes ]; then
      check "$what: set exits 0" "$code" 0
      check "$what: set says nothing" "$(cat /tmp/set.err)" ""
      kept=$((seconds - seconds % 2)).000000000
      if [ "$type" = exfat ]; then
        kept=$seconds.$(printf %02d "$hundredths")0000000 beyond=$((seconds % 2 * 100 + hundredths))
      fi
    else
      check "$what: set exits 1" "$code" 1
      check "$what: set refuses" "$refused" 1
    fi
    check "$what: kept" "$(modified "$file")" "$kept"
    entry "$image" "$type" "$tag/${file##*/}" "$(fields_at "${kept%.*}" "$clock")" "$beyond" \
      "$offset"
  done
  umount /mnt
}
range_rows k fat32 "$fat32" vfat tz=UTC 1 0 0 \
  "1980-01-01T01:00:00+01:00 to 2108-01-01T00:59:58+01:00"
range_rows l fat32 "$fat32" vfat time_offset=120 2 120 0 \
  "1979-12-31T23:00:00+01:00 to 2107-12-31T22:59:58+01:00"
range_rows m exfat "$exfat" exfat rw 3 0 128 \
  "1980-01-01T01:00:00+01:00 to 2108-01-01T00:59:59.99+01:00"

# The core's own volume test, on loop-mounted images of its own.
fat_volume_test --gtest_brief=1 >/tmp/core.log 2>&1
check "the core's volume test" "$?" 0
grep -E 'SKIPPED|FAILED|PASSED' /tmp/core.log

finish
