// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/volumes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/fault_injection.h"
#include "tests/core/file_fixture.h"

namespace kalendo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

// A mount line as the kernel writes it, fields already escaped.
std::string Line(std::string_view mount_point, std::string_view type, std::string_view source) {
  return "30 1 8:1 / " + std::string(mount_point) + " rw,relatime shared:1 - " + std::string(type) +
         " " + std::string(source) + " rw\n";
}

const std::string kRoot = Line("/", "ext4", "/dev/sda1");

// Answers from tables and records every question, as "label /dev/sda1".
class FakeProbe {
 public:
  std::map<std::string, std::string> labels;
  std::set<std::string> removable;
  std::set<std::string> files;  // mount points that are not directories
  std::vector<std::string> asked;

  DeviceProbe Probe() {
    return {
        [this](const std::string& source) {
          asked.push_back("label " + source);
          const auto found = labels.find(source);
          return found == labels.end() ? std::string() : found->second;
        },
        [this](const std::string& source) {
          asked.push_back("removable " + source);
          return removable.contains(source);
        },
        [this](const std::string& mount_path) {
          asked.push_back("is_directory " + mount_path);
          return !files.contains(mount_path);
        },
    };
  }
};

std::vector<std::string> MountPaths(const std::vector<Volume>& volumes) {
  std::vector<std::string> paths;
  for (const Volume& volume : volumes) paths.push_back(volume.mount_path);
  return paths;
}

TEST(ParseVolumes, LeavesOutPseudoFileSystems) {
  const struct {
    const char* type;
    bool listed;
  } kCases[] = {
      {"proc", false},       {"sysfs", false},     {"cgroup", false},    {"cgroup2", false},
      {"devpts", false},     {"mqueue", false},    {"debugfs", false},   {"tracefs", false},
      {"securityfs", false}, {"pstore", false},    {"bpf", false},       {"configfs", false},
      {"fusectl", false},    {"hugetlbfs", false}, {"autofs", false},    {"binfmt_misc", false},
      {"efivarfs", false},   {"nsfs", false},      {"devtmpfs", false},  {"fuse.lxcfs", false},
      {"ext4", true},        {"btrfs", true},      {"xfs", true},        {"vfat", true},
      {"overlay", true},     {"squashfs", true},   {"tmpfs", true},      {"ramfs", true},
      {"iso9660", true},     {"nfs4", true},       {"fuse.sshfs", true}, {"fuseblk", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    FakeProbe probe;
    const auto volumes = ParseVolumes(kRoot + Line("/x", c.type, "src"), probe.Probe());
    std::vector<std::string> expected = {"/"};
    if (c.listed) expected.push_back("/x");
    EXPECT_EQ(MountPaths(volumes), expected);
  }
}

TEST(ParseVolumes, GivesKindAndLabelAskingOnlyWhatIsSafe) {
  const struct {
    const char* type;
    const char* source;
    VolumeKind kind;
    const char* label;
    std::vector<std::string> asked;
  } kCases[] = {
      {"ext4",
       "/dev/sdc1",
       VolumeKind::kHardDisk,
       "Data",
       {"is_directory /x", "removable /dev/sdc1", "label /dev/sdc1"}},
      {"vfat",
       "/dev/sdb1",
       VolumeKind::kRemovable,
       "STICK",
       {"is_directory /x", "removable /dev/sdb1", "label /dev/sdb1"}},
      {"iso9660", "/dev/sr0", VolumeKind::kCdRom, "CDROM", {"is_directory /x", "label /dev/sr0"}},
      {"udf", "/dev/sr0", VolumeKind::kCdRom, "CDROM", {"is_directory /x", "label /dev/sr0"}},
      {"tmpfs", "tmpfs", VolumeKind::kRamDisk, "", {"is_directory /x"}},
      {"ramfs", "ramfs", VolumeKind::kRamDisk, "", {"is_directory /x"}},
      // A server that does not answer would block any look at these.
      {"nfs", "server:/export", VolumeKind::kNetwork, "", {}},
      {"nfs4", "server:/export", VolumeKind::kNetwork, "", {}},
      {"cifs", "//server/share", VolumeKind::kNetwork, "", {}},
      {"smb3", "//server/share", VolumeKind::kNetwork, "", {}},
      {"sshfs", "me@host:/home", VolumeKind::kNetwork, "", {}},
      {"fuse.sshfs", "me@host:/home", VolumeKind::kNetwork, "", {}},
      // Nor is a FUSE daemon's mount point looked at.
      {"fuse.rclone", "remote:", VolumeKind::kHardDisk, "", {"removable remote:", "label remote:"}},
      {"fuseblk",
       "/dev/sdb2",
       VolumeKind::kRemovable,
       "NTFS",
       {"removable /dev/sdb2", "label /dev/sdb2"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    FakeProbe probe;
    probe.labels = {{"/dev/sdc1", "Data"},      {"/dev/sdb1", "STICK"},      {"/dev/sr0", "CDROM"},
                    {"/dev/sdb2", "NTFS"},      {"server:/export", "bogus"}, {"tmpfs", "bogus"},
                    {"//server/share", "bogus"}};
    probe.removable = {"/dev/sdb1", "/dev/sdb2", "/dev/sr0"};
    const auto volumes = ParseVolumes(Line("/x", c.type, c.source), probe.Probe());
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0], (Volume{"/x", c.type, c.source, c.label, c.kind}));
    EXPECT_THAT(probe.asked, UnorderedElementsAreArray(c.asked));
  }
}

TEST(ParseVolumes, LeavesOutSingleFilesBoundOverOthers) {
  FakeProbe probe;
  probe.files = {"/etc/resolv.conf", "/etc/hosts"};
  const auto volumes = ParseVolumes(kRoot + Line("/etc/resolv.conf", "ext4", "/dev/vda1") +
                                        Line("/data", "ext4", "/dev/vda1") +
                                        Line("/etc/hosts", "overlay", "overlay"),
                                    probe.Probe());
  EXPECT_THAT(MountPaths(volumes), ElementsAreArray({"/", "/data"}));
}

TEST(ParseVolumes, ListsAMountPathOnceTheLastMountWinning) {
  const struct {
    const char* name;
    std::string mountinfo;
    std::vector<std::pair<std::string, std::string>> listed;  // mount path, source
  } kCases[] = {
      {"later mount hides earlier",
       kRoot + Line("/mnt", "tmpfs", "tmpfs") + Line("/mnt", "ext4", "/dev/sdb1"),
       {{"/", "/dev/sda1"}, {"/mnt", "/dev/sdb1"}}},
      {"pseudo mount hides a volume",
       kRoot + Line("/mnt", "ext4", "/dev/sdb1") + Line("/mnt", "proc", "proc"),
       {{"/", "/dev/sda1"}}},
      {"volume mounted over an automount point",
       kRoot + Line("/net", "autofs", "systemd-1") + Line("/net", "nfs4", "server:/"),
       {{"/", "/dev/sda1"}, {"/net", "server:/"}}},
      {"root mounted twice",
       Line("/", "ext4", "/dev/sda1") + Line("/dev/shm", "tmpfs", "shm") +
           Line("/", "overlay", "overlay") + Line("/dev/shm", "tmpfs", "tmpfs"),
       {{"/", "overlay"}, {"/dev/shm", "tmpfs"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeProbe probe;
    std::vector<std::pair<std::string, std::string>> listed;
    for (const Volume& volume : ParseVolumes(c.mountinfo, probe.Probe())) {
      listed.emplace_back(volume.mount_path, volume.source);
    }
    EXPECT_EQ(listed, c.listed);
  }
}

TEST(ParseVolumes, OrdersByMountPathParentsFirst) {
  FakeProbe probe;
  const auto volumes =
      ParseVolumes(Line("/b", "ext4", "/dev/sdb1") + Line("/a-b", "ext4", "/dev/sdb2") +
                       Line("/a/b", "ext4", "/dev/sdb3") + kRoot + Line("/a", "ext4", "/dev/sdb4") +
                       Line("/a\\040b", "ext4", "/dev/sdb5") + Line("/B", "ext4", "/dev/sdb6"),
                   probe.Probe());
  EXPECT_THAT(MountPaths(volumes),
              ElementsAreArray({"/", "/B", "/a", "/a/b", "/a b", "/a-b", "/b"}));
}

TEST(ParseVolumes, UndoesOctalEscapes) {
  const struct {
    const char* field;
    const char* text;
  } kCases[] = {
      {"/mnt/my\\040disk", "/mnt/my disk"},
      {"/mnt/a\\011b\\012c", "/mnt/a\tb\nc"},
      {"/mnt/back\\134slash", "/mnt/back\\slash"},
      {"/mnt/\\134040", "/mnt/\\040"},  // an escaped backslash before digits
      {"/mnt/\\303\\274", "/mnt/\xC3\xBC"},
      {"/mnt/\\400", "/mnt/\\400"},  // above 255: not an escape
      {"/mnt/\\08x", "/mnt/\\08x"},
      {"/mnt/end\\04", "/mnt/end\\04"},
      {"/mnt/end\\", "/mnt/end\\"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.field);
    FakeProbe probe;
    const std::string source = "//server/" + std::string(c.field + 5);
    const auto volumes = ParseVolumes(Line(c.field, "cifs", source), probe.Probe());
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].mount_path, c.text);
    EXPECT_EQ(volumes[0].source, "//server/" + std::string(c.text + 5));
  }
}

TEST(ParseVolumes, SkipsWhatIsNoMountLine) {
  FakeProbe probe;
  const std::string mountinfo =
      "\n"
      "garbage\n" +
      kRoot +
      "31 30 0:40 / /no-separator rw shared:2 tmpfs tmpfs rw\n"
      "32 30 0:41 / /no-source rw - tmpfs\n"
      "33 30 0:42 / relative rw - tmpfs tmpfs rw\n"
      "34 30 0:43 / /no-type rw -  tmpfs rw\n"
      "35 30 0:44 / /many-tags rw shared:3 master:1 propagate_from:1 unbindable - tmpfs tmpfs rw\n"
      "36 30 0:45 / /empty-source rw - tmpfs  rw\n"
      "37 30 0:46 / /no-tags rw - tmpfs tmpfs rw\n"
      "38 30 0:47 / /last-line rw - tmpfs tmpfs rw";
  const auto volumes = ParseVolumes(mountinfo, probe.Probe());
  EXPECT_THAT(MountPaths(volumes),
              ElementsAreArray({"/", "/empty-source", "/last-line", "/many-tags", "/no-tags"}));
  EXPECT_EQ(volumes[1].source, "");
  EXPECT_EQ(ParseVolumes("", probe.Probe()), std::vector<Volume>{});
}

TEST(ParseVolumes, EmptyProbeAnswersNoLabelFixedDiskDirectory) {
  const auto volumes = ParseVolumes(kRoot + Line("/etc/hosts", "ext4", "/dev/sda1"), DeviceProbe{});
  EXPECT_EQ(volumes,
            (std::vector<Volume>{{"/", "ext4", "/dev/sda1", "", VolumeKind::kHardDisk},
                                 {"/etc/hosts", "ext4", "/dev/sda1", "", VolumeKind::kHardDisk}}));
}

TEST(VolumeCaption, ShowsLowerCaseLabelOrNetworkSource) {
  const struct {
    Volume volume;
    const char* caption;
  } kCases[] = {
      {{"/home", "ext4", "/dev/sda2", "DATA", VolumeKind::kHardDisk}, "/home: [data]"},
      {{"/", "ext4", "/dev/sda1", "", VolumeKind::kHardDisk}, "/: [ - no volume label - ]"},
      {{"/media/usb", "vfat", "/dev/sdb1", "My Stick 2", VolumeKind::kRemovable},
       "/media/usb: [my stick 2]"},
      {{"/media/cd", "iso9660", "/dev/sr0", "Debian 12.5.0 amd64 1", VolumeKind::kCdRom},
       "/media/cd: [debian 12.5.0 amd64 1]"},
      {{"/tmp", "tmpfs", "tmpfs", "", VolumeKind::kRamDisk}, "/tmp: [ - no volume label - ]"},
      {{"/mnt/share", "nfs4", "Server:/Export", "", VolumeKind::kNetwork},
       "/mnt/share: Server:/Export"},
      {{"/mnt/win", "cifs", "//srv/my share", "", VolumeKind::kNetwork},
       "/mnt/win: //srv/my share"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(VolumeCaption(c.volume), c.caption);
  }
}

TEST(VolumeOf, FindsTheLongestMountPathOnComponentBoundaries) {
  std::vector<Volume> volumes;
  for (const char* path : {"/home/user/net", "/", "/media/usb stick", "/home"}) {
    volumes.push_back({path, "ext4", "/dev/sda1", "", VolumeKind::kHardDisk});
  }
  const struct {
    const char* directory;
    int index;
  } kCases[] = {
      {"/", 1},
      {"/etc", 1},
      {"/home", 3},
      {"/home/", 3},
      {"/home/user", 3},
      {"/home2", 1},
      {"/homeless/x", 1},
      {"/home/user/net", 0},
      {"/home/user/net/a/b", 0},
      {"/home/user/network", 3},
      {"/media/usb stick/docs", 2},
      {"/media/usb", 1},
      {"home", -1},
      {"", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.directory);
    EXPECT_EQ(VolumeOf(volumes, c.directory), c.index);
  }
  EXPECT_EQ(VolumeOf({volumes[3]}, "/etc"), -1);
  EXPECT_EQ(VolumeOf({}, "/"), -1);
}

// Mount tables as the kernel wrote them on three kinds of machine.
const std::string kLaptopMounts =
    "25 30 0:23 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
    "26 30 0:24 / /proc rw,nosuid,nodev,noexec,relatime shared:13 - proc proc rw\n"
    "27 30 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=7987564k,mode=755\n"
    "28 27 0:25 / /dev/pts rw,nosuid,noexec,relatime shared:3 - devpts devpts rw,gid=5,mode=620\n"
    "29 30 0:26 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,size=1603284k\n"
    "30 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "32 27 0:27 / /dev/shm rw,nosuid,nodev shared:4 - tmpfs tmpfs rw,inode64\n"
    "33 29 0:28 / /run/lock rw,nosuid,nodev,noexec,relatime shared:6 - tmpfs tmpfs rw,size=5120k\n"
    "34 25 0:29 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw\n"
    "36 25 0:31 / /sys/firmware/efi/efivars rw,nosuid,nodev,noexec,relatime shared:11 - efivarfs "
    "efivarfs rw\n"
    "38 26 0:33 / /proc/sys/fs/binfmt_misc rw,relatime shared:14 - autofs systemd-1 rw,fd=29\n"
    "40 27 0:34 / /dev/hugepages rw,relatime shared:16 - hugetlbfs hugetlbfs rw,pagesize=2M\n"
    "45 30 7:0 / /snap/bare/5 ro,nodev,relatime shared:21 - squashfs /dev/loop0 ro\n"
    "46 30 7:1 / /snap/core22/864 ro,nodev,relatime shared:22 - squashfs /dev/loop1 ro\n"
    "47 30 7:2 / /snap/firefox/3216 ro,nodev,relatime shared:23 - squashfs /dev/loop2 ro\n"
    "48 30 259:1 / /boot/efi rw,relatime shared:24 - vfat /dev/nvme0n1p1 rw,fmask=0077,dmask=0077\n"
    "49 30 259:3 / /home rw,relatime shared:25 - ext4 /dev/nvme0n1p3 rw\n"
    "50 29 0:36 / /run/user/1000 rw,nosuid,nodev,relatime shared:26 - tmpfs tmpfs rw,mode=700\n"
    "51 50 0:37 / /run/user/1000/doc rw,nosuid,nodev,relatime shared:27 - fuse.portal portal "
    "rw,user_id=1000,group_id=1000\n"
    "52 50 0:38 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:28 - fuse.gvfsd-fuse "
    "gvfsd-fuse rw,user_id=1000,group_id=1000\n"
    "53 29 0:26 /snapd/ns /run/snapd/ns rw,nosuid,nodev,noexec,relatime - tmpfs tmpfs rw\n"
    "54 53 0:4 mnt:[4026532389] /run/snapd/ns/firefox.mnt rw - nsfs nsfs rw\n"
    "55 30 8:17 / /media/alice/CANON_DC rw,nosuid,nodev,relatime shared:29 - vfat /dev/sdb1 "
    "rw,uid=1000,gid=1000,fmask=0022,dmask=0022,shortname=mixed,utf8,flush\n"
    "56 49 0:39 / /home/alice/gdrive rw,nosuid,nodev,relatime shared:30 - fuse.rclone gdrive: "
    "rw,user_id=1000,group_id=1000\n"
    "57 30 7:3 / /media/alice/Ubuntu\\04022.04 ro,nosuid,nodev,relatime shared:31 - iso9660 "
    "/dev/loop3 ro,nojoliet,check=s,map=n,blocksize=2048\n";

// Docker on a Debian host: the project and a named volume bound in, the runtime's own files
// bound over /etc, /proc and /sys masked.
const std::string kContainerMounts =
    "600 500 0:52 / / rw,relatime master:300 - overlay overlay "
    "rw,lowerdir=/var/lib/docker/overlay2/l/ABC,upperdir=/var/lib/docker/overlay2/0123/diff\n"
    "601 600 0:55 / /proc rw,nosuid,nodev,noexec,relatime - proc proc rw\n"
    "602 600 0:56 / /dev rw,nosuid - tmpfs tmpfs rw,size=65536k,mode=755\n"
    "603 602 0:57 / /dev/pts rw,nosuid,noexec,relatime - devpts devpts rw,gid=5,mode=620\n"
    "604 600 0:58 / /sys ro,nosuid,nodev,noexec,relatime - sysfs sysfs ro\n"
    "605 604 0:29 / /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup rw\n"
    "606 602 0:54 / /dev/mqueue rw,nosuid,nodev,noexec,relatime - mqueue mqueue rw\n"
    "607 602 0:59 / /dev/shm rw,nosuid,nodev,noexec,relatime - tmpfs shm rw,size=65536k\n"
    "608 600 254:1 /home/alice/project /work rw,relatime - ext4 /dev/vda1 rw\n"
    "609 600 254:1 /var/lib/docker/volumes/cards/_data /mnt/cards rw,relatime master:1 - ext4 "
    "/dev/vda1 rw\n"
    "610 600 254:1 /var/lib/docker/containers/4f1e/resolv.conf /etc/resolv.conf rw,relatime - "
    "ext4 /dev/vda1 rw\n"
    "611 600 254:1 /var/lib/docker/containers/4f1e/hostname /etc/hostname rw,relatime - ext4 "
    "/dev/vda1 rw\n"
    "612 600 254:1 /var/lib/docker/containers/4f1e/hosts /etc/hosts rw,relatime - ext4 /dev/vda1 "
    "rw\n"
    "613 601 0:55 /bus /proc/bus ro,nosuid,nodev,noexec,relatime - proc proc rw\n"
    "615 601 0:60 / /proc/acpi ro,relatime - tmpfs tmpfs ro\n"
    "616 601 0:56 /null /proc/kcore rw,nosuid - tmpfs tmpfs rw,size=65536k,mode=755\n"
    "617 604 0:61 / /sys/firmware ro,relatime - tmpfs tmpfs ro\n";

// A Fedora workstation: home directories on NFS through autofs, shares on a NAS and an archive
// server, a kubelet's NFS volume, a USB stick each for bob and carol, and a tmpfs /tmp.
const std::string kNetworkedMounts =
    "22 1 253:0 / / rw,relatime shared:1 - xfs /dev/mapper/fedora-root rw,seclabel,attr2\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:5 - proc proc rw\n"
    "24 22 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:6 - sysfs sysfs rw,seclabel\n"
    "25 22 0:5 / /dev rw,nosuid shared:2 - devtmpfs devtmpfs rw,seclabel,size=4096k,mode=755\n"
    "26 25 0:23 / /dev/shm rw,nosuid,nodev shared:3 - tmpfs tmpfs rw,seclabel,inode64\n"
    "28 22 0:25 / /run rw,nosuid,nodev shared:11 - tmpfs tmpfs rw,seclabel,mode=755\n"
    "44 22 0:36 / /tmp rw,nosuid,nodev shared:17 - tmpfs tmpfs rw,seclabel,nr_inodes=1048576\n"
    "46 22 259:1 / /boot rw,relatime shared:19 - ext4 /dev/nvme0n1p2 rw,seclabel\n"
    "47 46 259:0 / /boot/efi rw,relatime shared:20 - vfat /dev/nvme0n1p1 rw,fmask=0077\n"
    "50 23 0:40 / /proc/fs/nfsd rw,relatime shared:22 - nfsd nfsd rw\n"
    "51 22 0:41 / /var/lib/nfs/rpc_pipefs rw,relatime shared:23 - rpc_pipefs sunrpc rw\n"
    "52 22 0:42 / /net rw,relatime shared:24 - autofs /etc/auto.net rw,fd=13,indirect\n"
    "55 22 0:45 / /home rw,relatime shared:27 - autofs /etc/auto.home rw,fd=19,indirect\n"
    "56 55 0:46 / /home/bob rw,relatime shared:28 - nfs4 fileserver:/export/home/bob "
    "rw,vers=4.2,hard,proto=tcp,sec=sys,addr=10.0.0.2\n"
    "57 52 0:47 / /net/fileserver/projects rw,relatime shared:29 - nfs4 "
    "fileserver:/export/projects rw,vers=4.2,hard,proto=tcp,addr=10.0.0.2\n"
    "58 22 0:48 / /srv/archive ro,relatime shared:30 - nfs archive:/volume1/archive "
    "ro,vers=3,hard,proto=tcp\n"
    "59 22 0:49 / /mnt/nas rw,relatime shared:31 - cifs //nas/public rw,vers=3.1.1,sec=ntlmssp\n"
    "60 28 8:17 / /run/media/bob/STICK rw,nosuid,nodev,relatime shared:32 - vfat /dev/sdb1 "
    "rw,uid=1000,gid=1000,fmask=0022,dmask=0022\n"
    "61 28 8:33 / /run/media/carol/PHOTOS rw,nosuid,nodev,relatime shared:33 - exfat /dev/sdc1 "
    "rw,uid=1001,gid=1001\n"
    "62 28 0:50 / /run/user/1000 rw,nosuid,nodev,relatime shared:34 - tmpfs tmpfs rw,mode=700\n"
    "63 62 0:51 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:35 - fuse.gvfsd-fuse "
    "gvfsd-fuse rw,user_id=1000,group_id=1000\n"
    "64 22 0:52 / /var/lib/kubelet/pods/7c1d2e/volumes/kubernetes.io~nfs/shared rw,relatime "
    "shared:36 - nfs4 fileserver:/export/shared rw,vers=4.2,hard,proto=tcp\n"
    "65 56 0:53 / /home/bob/.local/share/containers/storage/overlay/9a1b/merged rw,relatime - "
    "overlay overlay rw,lowerdir=/home/bob/.local/share/containers/storage/overlay/l/X\n"
    "66 56 0:54 / /home/bob/remote rw,nosuid,nodev,relatime shared:37 - fuse.sshfs "
    "bob@build:/home/bob rw,user_id=1000,group_id=1000\n";

TEST(VolumesToShow, ShowsTheVolumesAUserMeansOnRealMachines) {
  const struct {
    const char* name;
    const std::string& mountinfo;
    Onlooker onlooker;
    std::vector<std::string> shown;
  } kCases[] = {
      {"laptop, its user at home",
       kLaptopMounts,
       {"/home/alice", "alice", "/home/alice/photos"},
       {"/", "/home", "/home/alice/gdrive", "/media/alice/CANON_DC", "/media/alice/Ubuntu 22.04"}},
      {"laptop, its user working in a RAM disk",
       kLaptopMounts,
       {"/home/alice", "alice", "/dev/shm/render"},
       {"/", "/dev/shm", "/home", "/home/alice/gdrive", "/media/alice/CANON_DC",
        "/media/alice/Ubuntu 22.04"}},
      {"laptop, root",
       kLaptopMounts,
       {"/root", "root", "/root"},
       {"/", "/media/alice/CANON_DC", "/media/alice/Ubuntu 22.04"}},
      {"container, at the root", kContainerMounts, {"/root", "root", "/"}, {"/", "/mnt/cards"}},
      {"container, in the bound project",
       kContainerMounts,
       {"/root", "root", "/work/src"},
       {"/", "/mnt/cards", "/work"}},
      {"networked, its user at home",
       kNetworkedMounts,
       {"/home/bob", "bob", "/home/bob"},
       {"/", "/home/bob", "/home/bob/remote", "/mnt/nas", "/net/fileserver/projects",
        "/run/media/bob/STICK", "/srv/archive"}},
      {"networked, its user in /tmp",
       kNetworkedMounts,
       {"/home/bob/", "bob", "/tmp/build"},
       {"/", "/home/bob", "/home/bob/remote", "/mnt/nas", "/net/fileserver/projects",
        "/run/media/bob/STICK", "/srv/archive", "/tmp"}},
      {"networked, root",
       kNetworkedMounts,
       {"/root", "root", "/root"},
       {"/", "/home/bob", "/home/bob/remote", "/mnt/nas", "/net/fileserver/projects",
        "/run/media/bob/STICK", "/run/media/carol/PHOTOS", "/srv/archive"}},
      {"networked, its user in a hidden place",
       kNetworkedMounts,
       {"/home/bob", "bob", "/home/bob/.local/share/containers/storage/overlay/9a1b/merged/etc"},
       {"/", "/home/bob", "/home/bob/.local/share/containers/storage/overlay/9a1b/merged",
        "/home/bob/remote", "/mnt/nas", "/net/fileserver/projects", "/run/media/bob/STICK",
        "/srv/archive"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeProbe probe;
    probe.files = {"/etc/resolv.conf", "/etc/hostname", "/etc/hosts", "/proc/kcore"};
    const auto volumes = ParseVolumes(c.mountinfo, probe.Probe());
    EXPECT_EQ(MountPaths(VolumesToShow(volumes, c.onlooker)), c.shown);
  }
}

TEST(VolumesToShow, DrawsItsLinesOnWholePathParts) {
  const struct {
    const char* mount_path;
    VolumeKind kind;
    Onlooker onlooker;
    bool shown;
  } kCases[] = {
      {"/mnt", VolumeKind::kHardDisk, {"/home/al", "al", ""}, true},
      {"/mnt/a/b", VolumeKind::kRamDisk, {"/home/al", "al", ""}, true},
      {"/mnt2", VolumeKind::kHardDisk, {"/home/al", "al", ""}, false},
      {"/media", VolumeKind::kRamDisk, {"/home/al", "al", ""}, false},
      {"/media2/x", VolumeKind::kHardDisk, {"/home/al", "al", ""}, false},
      {"/media/al/.hidden", VolumeKind::kRemovable, {"/home/al", "al", ""}, false},
      {"/mnt/.snapshots", VolumeKind::kHardDisk, {"/home/al", "al", ""}, false},
      {"/.snapshots", VolumeKind::kNetwork, {"/home/al", "al", ""}, false},
      {"/run/media/al/STICK", VolumeKind::kRemovable, {"/home/al", "al", ""}, true},
      {"/run/media/al", VolumeKind::kRamDisk, {"/home/al", "al", ""}, false},
      {"/run/media/alan/STICK", VolumeKind::kRemovable, {"/home/al", "al", ""}, false},
      {"/run/media/al/STICK", VolumeKind::kRemovable, {"/home/al", "", ""}, false},
      {"/run/mediax/al/STICK", VolumeKind::kRemovable, {"/root", "root", ""}, false},
      {"/home/al/x", VolumeKind::kHardDisk, {"/home/al", "al", ""}, true},
      {"/home/al/x", VolumeKind::kHardDisk, {"/home/al/", "al", ""}, true},
      {"/home/alan/x", VolumeKind::kHardDisk, {"/home/al", "al", ""}, false},
      {"/home/al", VolumeKind::kHardDisk, {"/home/al/docs", "al", ""}, true},  // holds the home
      {"/srv/x", VolumeKind::kHardDisk, {"/", "daemon", ""}, false},  // a home of "/" holds all
      {"/srv/x", VolumeKind::kHardDisk, {"home/al", "al", "srv/x"}, false},  // relative: none
      {"/srv/x", VolumeKind::kHardDisk, {"/home/al", "al", "/srv/x/y"}, true},
      {"/srv/x", VolumeKind::kNetwork, {"/home/al", "al", ""}, true},
      {"/var/lib/docker/x", VolumeKind::kNetwork, {"/home/al", "al", ""}, false},
      {"/var/library", VolumeKind::kNetwork, {"/home/al", "al", ""}, true},
      {"/run/user/1000/net", VolumeKind::kNetwork, {"/home/al", "al", ""}, false},
      {"/var/lib/al/x", VolumeKind::kHardDisk, {"/var/lib/al", "al", ""}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.mount_path) + " for " + c.onlooker.user_name + " at " +
                 c.onlooker.home);
    const std::vector<Volume> volumes = {{"/", "ext4", "/dev/sda1", "", VolumeKind::kHardDisk},
                                         {c.mount_path, "ext4", "src", "", c.kind}};
    std::vector<std::string> shown = {"/"};
    if (c.shown) shown.push_back(c.mount_path);
    EXPECT_EQ(MountPaths(VolumesToShow(volumes, c.onlooker)), shown);
  }
}

// A small file tree with the device nodes, udev label links and sysfs entries of a machine.
class SystemProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kalendo-volumes-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* node : {"dev/sda1", "dev/sda2", "dev/sdb", "dev/sdb1", "dev/sr0", "dev/dm-0",
                             "dev/cciss/c0d0p1", "srv/image", "etc/resolv.conf"}) {
      Write(node, "");
    }
    fs::create_directories(root_ / "mnt");
    Link("dev/mapper/vg-root", "../dm-0");
    const std::pair<const char*, const char*> kLabels[] = {
        {"Data", "sda1"}, {"A\\x2fB", "sda2"}, {"My\\x20Stick", "sdb1"},  {"CD\\x5cROM", "sr0"},
        {"ROOT", "dm-0"}, {"Gone", "sdz9"},    {"Image", "../srv/image"}, {"Odd\\x2", "sdb"},
    };
    for (const auto& [name, node] : kLabels) {
      Link(std::string("dev/disk/by-label/") + name, std::string("../../") + node);
    }
    const std::pair<const char*, const char*> kDisks[] = {
        {"devices/pci/block/sda", "0\n"},  {"devices/usb/block/sdb", "1\n"},
        {"devices/ata/block/sr0", "1\n"},  {"devices/virtual/block/dm-0", "0\n"},
        {"devices/pci/cciss!c0d0", "1\n"},
    };
    for (const auto& [disk, removable] : kDisks) {
      Write(std::string("sys/") + disk + "/removable", removable);
    }
    const std::pair<const char*, const char*> kBlocks[] = {
        {"sda1", "pci/block/sda/sda1"},
        {"sda2", "pci/block/sda/sda2"},
        {"sdb", "usb/block/sdb"},
        {"sdb1", "usb/block/sdb/sdb1"},
        {"sr0", "ata/block/sr0"},
        {"dm-0", "virtual/block/dm-0"},
        {"cciss!c0d0p1", "pci/cciss!c0d0/cciss!c0d0p1"},
    };
    for (const auto& [name, device] : kBlocks) {
      Link(std::string("sys/class/block/") + name, std::string("../../devices/") + device);
    }
    for (const char* partition : {"pci/block/sda/sda1", "pci/block/sda/sda2", "usb/block/sdb/sdb1",
                                  "pci/cciss!c0d0/cciss!c0d0p1"}) {
      Write(std::string("sys/devices/") + partition + "/partition", "1\n");
    }
    Link("dev/disk/by-uuid/1A2B-3C4D", "../../sdb1");
    Write("sys/devices/pci/block/sda/sda1/size", "31116288\n");
  }

  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text;
  }

  void Link(const std::string& path, const std::string& target) {
    fs::create_directories((root_ / path).parent_path());
    fs::create_symlink(target, root_ / path);
  }

  fs::path root_;
};

TEST_F(SystemProbeTest, ReadsLabelsAndRemovabilityOfDevices) {
  const DeviceProbe probe = SystemProbe(root_.string());
  const struct {
    const char* source;
    const char* label;
    bool removable;
  } kCases[] = {
      {"/dev/sda1", "Data", false},
      {"/dev/sda2", "A/B", false},
      {"/dev/sdb1", "My Stick", true},  // the partition of a removable disk
      {"/dev/sdb", "Odd\\x2", true},    // a broken escape stays as it is
      {"/dev/sr0", "CD\\ROM", true},
      {"/dev/mapper/vg-root", "ROOT", false},  // a link to the node the label names
      {"/dev/cciss/c0d0p1", "", true},
      {"/dev/sdz9", "", false},
      {"/srv/image", "", false},  // not a device, though a label link resolves to it
      {"tmpfs", "", false},
      {"server:/export", "", false},
      {"", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(probe.label(c.source), c.label);
    EXPECT_EQ(probe.removable(c.source), c.removable);
  }
}

TEST_F(SystemProbeTest, NamesAVolumeByItsUuidElseItsSizeAndLabel) {
  const struct {
    const char* fs_type;
    const char* source;
    const char* name;
  } kCases[] = {
      {"exfat", "/dev/sdb1", "uuid:1A2B-3C4D"},
      {"vfat", "/dev/sdb1", "uuid:1A2B-3C4D"},  // a mount point that answers no FAT ioctl
      {"exfat", "/dev/sda1", "size:31116288:Data"},
      {"exfat", "/dev/sda2", ""},          // a label, but no size
      {"exfat", "/dev/cciss/c0d0p1", ""},  // neither
      {"fuseblk", "server:/export", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(VolumeNameOf(c.fs_type, "/mnt", c.source, root_.string()), c.name);
  }
}

TEST(InodesSurviveRemount, NotOnTypesThatNumberInodesAtEachMount) {
  for (const char* type : {"vfat", "msdos", "exfat", "fuseblk"}) {
    EXPECT_FALSE(InodesSurviveRemount(type)) << type;
  }
  for (const char* type : {"ext4", "btrfs", "xfs", "ntfs3", "nfs4", "tmpfs", "fuse.sshfs"}) {
    EXPECT_TRUE(InodesSurviveRemount(type)) << type;
  }
}

TEST(RemountablePlaces, NothingForAVolumeWhoseInodesLast) {
  ScratchDir dir;
  struct stat status {};
  ASSERT_EQ(stat(dir.Path().c_str(), &status), 0);
  // The test's own directory lies on the build machine's disk or tmpfs, never on FAT.
  EXPECT_EQ(RemountablePlaces().Of(status.st_dev, dir.Path()), std::nullopt);
}

TEST_F(SystemProbeTest, LooksAtMountPointsInItsTree) {
  const DeviceProbe probe = SystemProbe(root_.string() + "/");
  const struct {
    const char* mount_path;
    bool is_directory;
  } kCases[] = {
      {"/", true},
      {"/mnt", true},
      {"/etc/resolv.conf", false},
      {"/absent", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mount_path);
    EXPECT_EQ(probe.is_directory(c.mount_path), c.is_directory);
  }
}

TEST(SystemVolumes, ListsRootAndFindsTheCurrentDirectory) {
  const auto volumes = SystemVolumes();
  const auto paths = MountPaths(volumes);
  EXPECT_THAT(paths, ::testing::Contains("/"));
  EXPECT_THAT(paths, ::testing::Not(::testing::Contains("/proc")));
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size());
  const std::string cwd = fs::current_path().string();
  const int index = VolumeOf(volumes, cwd);
  ASSERT_GE(index, 0);
  EXPECT_TRUE(cwd.starts_with(volumes[static_cast<std::size_t>(index)].mount_path));
}

// SystemVolumes picks for the user of the process: its $HOME and its current directory.
TEST(SystemVolumes, ShowsOnlyTheVolumesTheUserOfTheProcessMeans) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can mount";
  if (const auto& refusal = test_support::MountNamespaceRefusal()) GTEST_SKIP() << *refusal;
  const ScratchDir dir;
  if (dir.Path().starts_with("/mnt/") || dir.Path().starts_with("/media/")) {
    GTEST_SKIP() << "the scratch directory lies where every volume shows";
  }
  const struct {
    const char* mount_path;
    bool shown;
  } kCases[] = {
      {"/mnt", true},
      {"home/disk", true},  // below $HOME
      {"here", true},       // the current directory
      {"elsewhere", false},
  };
  const auto shown = InChildProcess(ChildSetup::kOwnMounts, [&] {
    std::array<int, std::size(kCases)> result{};
    result.fill(-1);
    const std::string home = dir / "home";
    if (mkdir(home.c_str(), 0755) != 0 || setenv("HOME", home.c_str(), 1) != 0) return result;
    std::vector<std::string> paths;
    for (const auto& c : kCases) {
      const std::string path = c.mount_path[0] == '/' ? c.mount_path : dir / c.mount_path;
      if ((c.mount_path[0] != '/' && mkdir(path.c_str(), 0755) != 0) ||
          mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") != 0) {
        return result;
      }
      paths.push_back(path);
    }
    if (chdir((dir / "here").c_str()) != 0) return result;
    const std::vector<std::string> listed = MountPaths(SystemVolumes());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      result[i] = std::count(listed.begin(), listed.end(), paths[i]) == 1 ? 1 : 0;
    }
    return result;
  });
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].mount_path);
    EXPECT_EQ(shown[i], kCases[i].shown ? 1 : 0);
  }
}

// The root volume that SystemVolumes gives inside a chroot, as a child process finds it.
struct ChrootRoot {
  int count = -1;  // volumes listed; -1 when the step failed
  char mount_path[8] = {};
  char fs_type[16] = {};
  VolumeKind kind = VolumeKind::kHardDisk;
};

// Without a mount at its own root, the mount table of a chroot lists no "/"; the window started
// there once found no volume for its start directory.
TEST(SystemVolumes, CountsTheRootOfAChrootThatIsNoMountPoint) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can chroot";
  if (const auto& refusal = test_support::MountNamespaceRefusal()) GTEST_SKIP() << *refusal;
  const ScratchDir dir;
  FakeProbe probe;
  std::string text;
  std::getline(std::ifstream("/proc/self/mountinfo"), text, '\0');
  const auto host_volumes = ParseVolumes(text, probe.Probe());
  const int holder = VolumeOf(host_volumes, dir.Path());
  ASSERT_GE(holder, 0);
  const Volume& host = host_volumes[static_cast<std::size_t>(holder)];
  const struct {
    const char* name;
    bool on_tmpfs;  // the chroot's directory inside a fresh tmpfs
    const char* fs_type;
    VolumeKind kind;
  } kCases[] = {
      {"on the scratch directory's volume", false, host.fs_type.c_str(), host.kind},
      {"on a RAM disk", true, "tmpfs", VolumeKind::kRamDisk},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto root = InChildProcess(ChildSetup::kOwnMounts, [&] {
      ChrootRoot result;
      const std::string disk = dir / (c.on_tmpfs ? "ram" : "disk");
      const std::string jail = disk + "/jail";
      if (mkdir(disk.c_str(), 0755) != 0) return result;
      if (c.on_tmpfs && mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) return result;
      if (mkdir(jail.c_str(), 0755) != 0 || mkdir((jail + "/proc").c_str(), 0755) != 0 ||
          mount("/proc", (jail + "/proc").c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
          chroot(jail.c_str()) != 0 || chdir("/") != 0) {
        return result;
      }
      const std::vector<Volume> volumes = SystemVolumes();
      result.count = static_cast<int>(volumes.size());
      if (volumes.empty()) return result;
      std::strncpy(result.mount_path, volumes[0].mount_path.c_str(), sizeof result.mount_path - 1);
      std::strncpy(result.fs_type, volumes[0].fs_type.c_str(), sizeof result.fs_type - 1);
      result.kind = volumes[0].kind;
      return result;
    });
    EXPECT_EQ(root.count, 1);
    EXPECT_STREQ(root.mount_path, "/");
    EXPECT_STREQ(root.fs_type, c.fs_type);
    EXPECT_EQ(root.kind, c.kind);
  }
}

// The mount table's error numbers once became fixed codes as they were, so that EIO read "File
// access denied" and EINTR "Too many open files".
TEST(SystemVolumes, MountTableThatCannotBeOpenedKeepsTheSystemErrorNumber) {
  const struct {
    const char* error;
    const char* report;
  } kCases[] = {
      {"EIO", "code 5: I/O error 5\n"},       {"EINTR", "code 4: I/O error 4\n"},
      {"ENOSPC", "code 28: I/O error 28\n"},  {"EACCES", "code 5: File access denied\n"},
      {"ENOENT", "code 2: File not found\n"}, {"EMFILE", "code 4: Too many open files\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(ProbeUnderFault({"openat", c.error, "/proc/self/mountinfo"}, {"volumes"}), c.report);
  }
}

}  // namespace
}  // namespace kalendo
