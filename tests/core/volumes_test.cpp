/*
 * Checks how the kernel's mount table becomes a list of volumes, how a volume is captioned and
 * matched to a directory, and how the device probe reads udev links and sysfs. The ParseVolumes
 * tests build their tables with Line and mostly answer its questions from a FakeProbe, whose
 * record shows which mounts were left alone. The SystemProbe tests run the real probe on a scratch
 * tree under /tmp. The SystemVolumes tests work on the machine's own mount table, and the last of
 * them makes opening it fail.
 */
#include "core/volumes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/fault_injection.h"

namespace kalendo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

// A mount line as the kernel writes it, fields already escaped.
std::string Line(std::string_view mount_point, std::string_view type, std::string_view source) {
  // The lone "-" ends the optional tags such as "shared:1", whose number varies, so the type and
  // source can be found only by counting from it. The IDs and device numbers are the same in every
  // line built here, so the tests tell mounts apart by the three arguments alone.
  return "30 1 8:1 / " + std::string(mount_point) + " rw,relatime shared:1 - " + std::string(type) +
         " " + std::string(source) + " rw\n";
}

// Ends in a newline like any result of Line, so tables are made by joining lines with "+".
const std::string kRoot = Line("/", "ext4", "/dev/sda1");

// Answers from tables and records every question, as "label /dev/sda1".
class FakeProbe {
 public:
  // Keyed by the mount's source, not its mount point. A source without an entry has an empty
  // label.
  std::map<std::string, std::string> labels;
  std::set<std::string> removable;
  std::set<std::string> files;  // mount points that are not directories
  // Grows with every question and is not cleared, so a test that checks it needs a fresh FakeProbe
  // for each case.
  std::vector<std::string> asked;

  // The functions are given by position: label, removable, is_directory. The last two have the
  // same signature, so swapping them would still compile. They hold `this`, so the FakeProbe must
  // outlive the probe it returns, while its tables may still be changed after this call.
  DeviceProbe Probe() {
    return {
        [this](const std::string& source) {
          // Recorded before the lookup, so a question without an answer in the table shows up as
          // well.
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
          // Paths count as directories unless listed, so a test names just the exceptions.
          return !files.contains(mount_path);
        },
    };
  }
};

// Keeps the order and any duplicates, so comparing the result also checks the sorting and that a
// path is listed once.
std::vector<std::string> MountPaths(const std::vector<Volume>& volumes) {
  std::vector<std::string> paths;
  for (const Volume& volume : volumes) paths.push_back(volume.mount_path);
  return paths;
}

// The rows differ in type alone. The whole name has to match: "devtmpfs" is left out but "tmpfs"
// is listed, and "fuse.lxcfs" is left out but "fuse.sshfs" is listed.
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
    // "/" sorts before "/x", so the expected order is fixed.
    if (c.listed) expected.push_back("/x");
    EXPECT_EQ(MountPaths(volumes), expected);
  }
}

// The type settles the kind where it can, and the removable flag is asked for only in the
// remaining cases. "ext4" and "vfat" need it to choose between kHardDisk and kRemovable; "iso9660"
// and "tmpfs" do not.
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
    // The "bogus" labels belong to sources that must not be asked about; one of them in a result
    // would show that the question was put.
    probe.labels = {{"/dev/sdc1", "Data"},      {"/dev/sdb1", "STICK"},      {"/dev/sr0", "CDROM"},
                    {"/dev/sdb2", "NTFS"},      {"server:/export", "bogus"}, {"tmpfs", "bogus"},
                    {"//server/share", "bogus"}};
    // "/dev/sr0" is in the set although its rows expect kCdRom: the flag must not override the
    // type.
    probe.removable = {"/dev/sdb1", "/dev/sdb2", "/dev/sr0"};
    const auto volumes = ParseVolumes(Line("/x", c.type, c.source), probe.Probe());
    // Stops the test before volumes[0] is read from an empty list.
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0], (Volume{"/x", c.type, c.source, c.label, c.kind}));
    // The order of the questions is free, but each must be asked exactly once and no others; an
    // empty list means the probe was not called.
    EXPECT_THAT(probe.asked, UnorderedElementsAreArray(c.asked));
  }
}

// "/data" shares its type and source with "/etc/resolv.conf" and stays listed, so the mount point
// alone decides. Containers commonly bind such single files.
TEST(ParseVolumes, LeavesOutSingleFilesBoundOverOthers) {
  FakeProbe probe;
  probe.files = {"/etc/resolv.conf", "/etc/hosts"};
  const auto volumes = ParseVolumes(kRoot + Line("/etc/resolv.conf", "ext4", "/dev/vda1") +
                                        Line("/data", "ext4", "/dev/vda1") +
                                        Line("/etc/hosts", "overlay", "overlay"),
                                    probe.Probe());
  EXPECT_THAT(MountPaths(volumes), ElementsAreArray({"/", "/data"}));
}

// A later mount on the same path covers the earlier one. The winner has to be chosen before pseudo
// file systems are dropped: in the second row, dropping "proc" first would list /dev/sdb1 at /mnt
// although it is hidden there.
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
      // The source shows which mount won, which the path cannot: both mounts on /dev/shm are tmpfs
      // and differ in nothing else.
      listed.emplace_back(volume.mount_path, volume.source);
    }
    EXPECT_EQ(listed, c.listed);
  }
}

// Plain byte order would put "/a b" and "/a-b" before "/a/b", since space (0x20) and "-" (0x2D)
// come before "/" (0x2F). Here the separator ranks below them, so "/a/b" directly follows its
// parent "/a". Case counts: "B" (0x42) comes before "a" (0x61).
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

// An escape is a backslash and three octal digits up to 377, which is 255: "\040" is 32, a space,
// while "\400" would be 256 and stays as written. Decoding makes one pass, so "\134040" gives a
// backslash followed by the plain digits "040" and is not decoded again to a space.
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
    // Skips the five characters of "/mnt/" and reuses the still escaped rest, so each row checks
    // the decoding of the source as well as of the mount point.
    const std::string source = "//server/" + std::string(c.field + 5);
    const auto volumes = ParseVolumes(Line(c.field, "cifs", source), probe.Probe());
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].mount_path, c.text);
    EXPECT_EQ(volumes[0].source, "//server/" + std::string(c.text + 5));
  }
}

// Lines without a separator, a source, a type or an absolute mount point are skipped and the rest
// is still read. Fields end at every single space, so two spaces enclose an empty field: in
// "/no-type" that is the type, which rules the line out, and in "/empty-source" the source, which
// may be empty. The last line counts without its newline.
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
  // Index 1 is "/empty-source", second in the sorted list above.
  EXPECT_EQ(volumes[1].source, "");
  EXPECT_EQ(ParseVolumes("", probe.Probe()), std::vector<Volume>{});
}

// With no functions set, the defaults apply. "/etc/hosts" therefore passes for a directory and is
// listed, unlike in the test with a FakeProbe that names it as a file.
TEST(ParseVolumes, EmptyProbeAnswersNoLabelFixedDiskDirectory) {
  const auto volumes = ParseVolumes(kRoot + Line("/etc/hosts", "ext4", "/dev/sda1"), DeviceProbe{});
  EXPECT_EQ(volumes,
            (std::vector<Volume>{{"/", "ext4", "/dev/sda1", "", VolumeKind::kHardDisk},
                                 {"/etc/hosts", "ext4", "/dev/sda1", "", VolumeKind::kHardDisk}}));
}

// The kind chooses the form: a network volume shows its source with its case kept, the others a
// lower-case label in brackets or the fixed text for an empty one.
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

// A mount path matches if the directory equals it or goes on with "/". "/home/user/network" begins
// with "/home/user/net", but the next character is "w", so it falls back to "/home", index 3.
// "/home2" falls back to "/", index 1. A relative or empty directory gives -1.
TEST(VolumeOf, FindsTheLongestMountPathOnComponentBoundaries) {
  std::vector<Volume> volumes;
  // The list is not sorted, so the longest match cannot be found by position; the indexes in the
  // table refer to this order.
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
  // With "/home" as the only volume there is no root to fall back to.
  EXPECT_EQ(VolumeOf({volumes[3]}, "/etc"), -1);
  EXPECT_EQ(VolumeOf({}, "/"), -1);
}

// A small file tree with the device nodes, udev label links and sysfs entries of a machine.
class SystemProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kalendo-volumes-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Ordinary empty files stand for the device nodes, since creating real ones needs privileges.
    // "srv/image" lies outside dev, so that a label link can lead to something that is no device.
    for (const char* node : {"dev/sda1", "dev/sda2", "dev/sdb", "dev/sdb1", "dev/sr0", "dev/dm-0",
                             "dev/cciss/c0d0p1", "srv/image", "etc/resolv.conf"}) {
      Write(node, "");
    }
    fs::create_directories(root_ / "mnt");
    Link("dev/mapper/vg-root", "../dm-0");
    // udev writes special characters in a label as "\x" and two hex digits, so "A\x2fB" stands for
    // "A/B". "Odd\x2" has one digit too few, and "Gone" points to a node that is not created.
    const std::pair<const char*, const char*> kLabels[] = {
        {"Data", "sda1"}, {"A\\x2fB", "sda2"}, {"My\\x20Stick", "sdb1"},  {"CD\\x5cROM", "sr0"},
        {"ROOT", "dm-0"}, {"Gone", "sdz9"},    {"Image", "../srv/image"}, {"Odd\\x2", "sdb"},
    };
    for (const auto& [name, node] : kLabels) {
      // "../../" climbs from dev/disk/by-label to dev. Relative targets keep the links inside the
      // scratch tree.
      Link(std::string("dev/disk/by-label/") + name, std::string("../../") + node);
    }
    // The flag belongs to whole disks; partitions have no such file. In sysfs names "!" takes the
    // place of "/", so /dev/cciss/c0d0 appears as "cciss!c0d0".
    const std::pair<const char*, const char*> kDisks[] = {
        {"devices/pci/block/sda", "0\n"},  {"devices/usb/block/sdb", "1\n"},
        {"devices/ata/block/sr0", "1\n"},  {"devices/virtual/block/dm-0", "0\n"},
        {"devices/pci/cciss!c0d0", "1\n"},
    };
    for (const auto& [disk, removable] : kDisks) {
      Write(std::string("sys/") + disk + "/removable", removable);
    }
    // A partition's directory lies inside that of its disk, so its flag is found one level up:
    // sdb1 leads to usb/block/sdb/sdb1, whose parent sdb holds "1".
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
    // The "partition" file tells a partition from a whole disk such as sdb, which holds the flag
    // itself.
    for (const char* partition : {"pci/block/sda/sda1", "pci/block/sda/sda2", "usb/block/sdb/sdb1",
                                  "pci/cciss!c0d0/cciss!c0d0p1"}) {
      Write(std::string("sys/devices/") + partition + "/partition", "1\n");
    }
  }

  // remove_all deletes symbolic links without following them.
  void TearDown() override { fs::remove_all(root_); }

  // The stream is a temporary that closes at the end of its statement, so the text is in the file
  // when Write returns.
  void Write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text;
  }

  // The target is stored as given and need not exist, so links can be made in any order and may
  // dangle.
  void Link(const std::string& path, const std::string& target) {
    fs::create_directories((root_ / path).parent_path());
    fs::create_symlink(target, root_ / path);
  }

  // Paths joined to it must be relative: an absolute right-hand side of "/" would replace the root
  // and reach the real system.
  fs::path root_;
};

// Sources are written as the mount table has them, and the probe looks them up below its root.
// Label links and sources match by the node they resolve to: /dev/mapper/vg-root and the link
// "ROOT" both end at dm-0.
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

// The trailing slash on the root must make no difference. "/absent" counts as a directory, so a
// mount is ruled out only by a mount point that exists and is something else.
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
  // A set drops duplicates, so equal sizes mean that no path is listed twice.
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size());
  const std::string cwd = fs::current_path().string();
  const int index = VolumeOf(volumes, cwd);
  // Must stop the test at -1, which the cast below would turn into a huge index.
  ASSERT_GE(index, 0);
  EXPECT_TRUE(cwd.starts_with(volumes[static_cast<std::size_t>(index)].mount_path));
}

// The mount table's error numbers once became fixed codes as they were, so that EIO read "File
// access denied" and EINTR "Too many open files".
TEST(SystemVolumes, MountTableThatCannotBeOpenedKeepsTheSystemErrorNumber) {
  // EACCES, ENOENT and EMFILE have fixed codes of their own, while other errors keep the system's
  // number. The ranges overlap: code 5 is both EIO and "File access denied", so the text after the
  // code has to tell them apart.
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
