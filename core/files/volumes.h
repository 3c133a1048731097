// SPDX-License-Identifier: GPL-3.0-or-later
// The volumes ("drives") of the machine, and those of them the drive box lists.
//
// A volume is a mounted file system that holds files. Pseudo file systems (proc, sysfs, cgroup,
// devpts and the like) are left out, and so is a single file bound over another. A mount path
// mounted more than once counts once: the later mount hides the earlier, also when the later one
// is itself left out. Volumes are ordered by mount path, a directory before everything below it.
// Nothing here ever waits on a network or FUSE volume: labels come from /dev/disk/by-label,
// removability from /sys, and only the mount points of the other volumes are looked at (lstat).
// A volume hidden by a later mount on one of its parent directories is still listed.
//
// Of these the drive box shows only the volumes a user means (VolumesToShow): the root, what is
// mounted for the user to use (removable media, /mnt, below the home directory, the home's own
// volume, network shares) and the volume the user is in; the system's own mounts stay out.

#ifndef KALENDO_CORE_FILES_VOLUMES_H_
#define KALENDO_CORE_FILES_VOLUMES_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalendo {

enum class VolumeKind { kRemovable, kHardDisk, kNetwork, kCdRom, kRamDisk };

struct Volume {
  std::string mount_path;  // "/", "/home", "/media/usb"
  std::string fs_type;     // "ext4", "nfs4", ...
  std::string source;      // "/dev/sda1", "server:/export"
  std::string label;       // the volume label as read, empty when none
  VolumeKind kind;
  friend bool operator==(const Volume&, const Volume&) = default;
};

// The questions ParseVolumes asks about a mount. An empty member answers "no label", "not
// removable" and "a directory". `label` is asked for every volume but network volumes and RAM
// disks, `removable` only for volumes that are neither network, CD-ROM nor RAM disk, and
// `is_directory` (whether the mount point is a directory) for none of network or FUSE volumes.
struct DeviceProbe {
  std::function<std::string(const std::string& source)> label;  // "" when none
  std::function<bool(const std::string& source)> removable;
  std::function<bool(const std::string& mount_path)> is_directory;
};

// The drive list of the text of a /proc/<pid>/mountinfo; touches nothing but `probe`. Lines that
// are not mount lines are skipped; octal escapes (\040) are undone.
//   "28 1 8:1 / / rw - ext4 /dev/sda1 rw"  // {"/", "ext4", "/dev/sda1", probe label, kHardDisk}
std::vector<Volume> ParseVolumes(std::string_view mountinfo, const DeviceProbe& probe);

// Who looks at the volumes: VolumesToShow picks by these. An empty or relative path counts as
// none.
struct Onlooker {
  std::string home;               // "/home/alice"
  std::string user_name;          // "alice"
  std::string current_directory;  // "/home/alice/photos", "" when unknown
};

// The volumes of `volumes` that the drive box shows, in their order; looks at nothing but its
// arguments. A volume shows when it is one of
//   - the volume that holds `onlooker.current_directory`, whatever else holds;
//   - the root "/", and the volume that holds the home directory;
// and, unless a part of its mount path begins with a dot (a hidden place, as a file chooser hides
// it: snapper's /.snapshots, the container storage below ~/.local), one of
//   - mounted below the home directory (not "/"), or below /media or /run/media/<user name> (any
//     user's for root), or at or below /mnt;
//   - a network volume outside the system's own trees: /boot, /dev, /efi, /proc, /run (but for
//     /run/media), /snap, /sys, /tmp, /var/lib, /var/snap, /var/tmp. These hold the machine's
//     plumbing, snap images and the mounts of container runtimes (/var/lib/docker,
//     /var/lib/kubelet, ...).
// Everything else stays out: /boot/efi, /dev/shm, /sys/fs/cgroup, /run/user/1000/doc, snaps in
// /snap, a container's /work bound in by its runtime, a local /home or /srv that holds no home
// of the user. A tmpfs /tmp stays out too: it is the system's scratch space, shared by every
// program and emptied at every boot, so no stamp set there lasts, and its folders are still
// reachable from "/"; a user working in it sees it, as the volume of the current directory.
//   VolumesToShow({"/", "/dev/shm", "/media/alice/STICK"}, {"/home/alice", "alice", "/"})
//     // {"/", "/media/alice/STICK"}
std::vector<Volume> VolumesToShow(const std::vector<Volume>& volumes, const Onlooker& onlooker);

// The probe of the file tree under `root` ("/" for the machine itself): a label is the name of
// the root/dev/disk/by-label link that resolves to the same node as root<source> (udev's \x20
// escapes undone); a device is removable when root/sys/class/block/<name>/removable, or that of
// its disk for a partition, holds 1; a mount point is looked at with lstat, and one that cannot
// be looked at counts as a directory. Only sources under /dev/ are looked up. Reads the labels
// when called; the answers report no failure.
DeviceProbe SystemProbe(std::string_view root);

// The volumes of this machine that the drive box shows: VolumesToShow of ParseVolumes of
// /proc/self/mountinfo with SystemProbe("/"), for the user of the process (home from $HOME, else
// the user database) in its current directory (none when it cannot be told). In a chroot whose
// directory is no mount point the table lists no mount at "/"; the root still counts, as a volume
// of the type statfs reports for it (its source empty): the one look at a file system here, which
// a chroot on a network volume pays for in every step anyway.
// Raises EInOutError when the mount table or the root cannot be read: "File not found", "File
// access denied", "Too many open files", else "I/O error %d" with the system's error number (EIO:
// "I/O error 5").
std::vector<Volume> SystemVolumes();

// The caption the drive box shows, the label in lower case:
//   "/home: [data]", "/: [ - no volume label - ]", "/mnt/share: server:/export"
std::string VolumeCaption(const Volume& volume);

// Index into `volumes` of the volume that holds `directory` (an absolute path without "." or
// ".." parts): the longest mount path that is `directory` or one of its parent directories;
// -1 when there is none.
//   VolumeOf({"/", "/home"}, "/home2/x")  // 0, the index of "/"
int VolumeOf(const std::vector<Volume>& volumes, std::string_view directory) noexcept;

// Whether the inode numbers of a file system of type `fs_type` last when it is mounted again.
// They do not on vfat, msdos and exfat, whose drivers number inodes anew at each mount, nor on
// fuseblk (ntfs-3g, exfat-fuse), whose numbers are the FUSE daemon's; every other type keeps
// them.
bool InodesSurviveRemount(std::string_view fs_type) noexcept;

// The name that the volume mounted at `mount_path` (of type `fs_type`, from device `source`) gives
// itself, which stays the same when it is mounted again, read in the file tree under `root`
// ("/" for the machine itself); the first of
//   "fat:1A2B-3C4D"       its FAT serial (ioctl FAT_IOCTL_GET_VOLUME_ID on the mount point, no
//                         privilege needed; vfat and msdos only),
//   "uuid:<name>"         the name of the root/dev/disk/by-uuid link that resolves to the same node
//                         as root<source> (exFAT's serial, or any file system's UUID),
//   "size:<n>:<label>"    the device's size in 512-byte sectors from
//                         root/sys/class/block/<name>/size with its label from
//                         root/dev/disk/by-label (only with a label),
// and "" when none is found: the mount table holds neither label nor size, and containers and
// bare roots have no /dev/disk.
std::string VolumeNameOf(std::string_view fs_type, std::string_view mount_path,
                         std::string_view source, std::string_view root);

// A directory on a volume whose inode numbers do not last: the volume's name and the directory's
// path below the volume's mount point ("/" for the mount point itself).
struct VolumePlace {
  std::string volume;
  std::string below_mount;
  friend bool operator==(const VolumePlace&, const VolumePlace&) = default;
};

struct MountLine;

// The mount table as it is when made, read once for the places of many directories (a run's,
// down a tree of any depth). A table that cannot be read holds no mount, and then no directory
// has a place.
class RemountablePlaces {
 public:
  RemountablePlaces();
  ~RemountablePlaces();
  RemountablePlaces(const RemountablePlaces&) = delete;
  RemountablePlaces& operator=(const RemountablePlaces&) = delete;

  // Where `directory` (an absolute path without links) lies, for a directory of files of device
  // `device` on a volume whose inode numbers do not survive a remount, `volume` empty when the
  // volume has no name; nothing otherwise.
  std::optional<VolumePlace> Of(dev_t device, std::string_view directory) const;

 private:
  std::vector<MountLine> lines_;                           // none when the table cannot be read
  mutable std::vector<std::optional<std::string>> names_;  // of each line's volume, once known
};

// The mount paths at which the volume of name `volume` is mounted now (of the volumes whose inode
// numbers do not last), each once; raises EInOutError as SystemVolumes when the mount table
// cannot be read.
std::vector<std::string> MountPathsOf(std::string_view volume);

}  // namespace kalendo

#endif  // KALENDO_CORE_FILES_VOLUMES_H_
