// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/volumes.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/files/directory_stream.h"
#include "core/files/internal/mountinfo.h"
#include "core/files/path.h"
#include "core/files/unique_fd.h"
#include "core/time/ascii.h"
#include "core/time/exceptions.h"

namespace kalendo {
namespace {

// File systems of the kernel's own objects, not of files. fuse.lxcfs serves the views of /proc
// and /sys that containers bind over the real ones.
constexpr std::string_view kPseudoTypes[] = {
    "anon_inodefs", "autofs",     "binder",     "binfmt_misc", "bpf",      "cgroup",   "cgroup2",
    "configfs",     "cpuset",     "debugfs",    "devpts",      "devtmpfs", "efivarfs", "fuse.lxcfs",
    "fusectl",      "hugetlbfs",  "mqueue",     "nfsd",        "nsfs",     "proc",     "pstore",
    "resctrl",      "rpc_pipefs", "securityfs", "selinuxfs",   "smackfs",  "sysfs",    "tracefs",
};

// Besides the common ones: file systems that reach a server as well.
constexpr std::string_view kNetworkTypes[] = {
    "afs",   "ceph", "cifs", "fuse.glusterfs", "fuse.sshfs", "glusterfs",
    "ncpfs", "nfs",  "nfs4", "smb3",           "smbfs",      "sshfs",
};

constexpr std::string_view kCdRomTypes[] = {"iso9660", "udf"};
constexpr std::string_view kRamDiskTypes[] = {"ramfs", "tmpfs"};

template <std::size_t N>
bool IsOneOf(std::string_view type, const std::string_view (&types)[N]) noexcept {
  return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// A FUSE daemon may hang like a server, so its mount points are never looked at either.
bool IsFuse(std::string_view type) noexcept {
  return type == "fuse" || type == "fuseblk" || type.starts_with("fuse.");
}

// udev writes the bytes a link name may not hold (blank, slash, backslash, ...) as \xhh.
std::string UnescapeHex(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        HexDigitValue(name[i + 2]) >= 0 && HexDigitValue(name[i + 3]) >= 0) {
      text += static_cast<char>(HexDigitValue(name[i + 2]) * 16 +
                                HexDigitValue(name[i + 3]));  // [0, 255]
      i += 3;
    } else {
      text += name[i];
    }
  }
  return text;
}

// Mount paths in the order of the directory tree: "/a", "/a/b", "/a-b".
bool TreeLess(const Volume& a, const Volume& b) noexcept {
  const auto key = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
  return std::lexicographical_compare(a.mount_path.begin(), a.mount_path.end(),
                                      b.mount_path.begin(), b.mount_path.end(),
                                      [&key](char x, char y) { return key(x) < key(y); });
}

std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool Exists(const std::string& path) noexcept {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool HoldsOne(const std::string& path) noexcept {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen()) return false;
  char first = 0;
  return ::read(fd.Get(), &first, 1) == 1 && first == '1';
}

// The file tree a probe reads, and the labels of its devices by resolved device path.
struct Tree {
  std::string prefix;  // root without its trailing "/": "" for the machine itself
  std::map<std::string, std::string> labels;

  std::optional<std::string> Device(const std::string& source) const {
    if (!source.starts_with("/dev/")) return std::nullopt;
    return RealPath(prefix + source);
  }
};

std::map<std::string, std::string> ReadLabels(const std::string& by_label) {
  std::vector<std::string> names;
  DirectoryStream stream(by_label.c_str());
  for (const dirent* entry; (entry = stream.Next()) != nullptr;) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  std::map<std::string, std::string> labels;
  for (const std::string& name : names) {
    if (auto device = RealPath(by_label + "/" + name)) labels.emplace(*device, UnescapeHex(name));
  }
  return labels;
}

// Whether `path` is `directory` or lies below it, on whole components: "/mnt/a" is below "/mnt",
// "/mnt2" is not.
bool IsAtOrBelow(std::string_view path, std::string_view directory) noexcept {
  return path.starts_with(directory) &&
         (path.size() == directory.size() || path[directory.size()] == '/');
}

bool IsBelow(std::string_view path, std::string_view directory) noexcept {
  return path.size() > directory.size() && IsAtOrBelow(path, directory);
}

bool HasHiddenPart(std::string_view path) noexcept {
  return path.find("/.") != std::string_view::npos;
}

bool IsAbsolute(std::string_view path) noexcept { return path.starts_with('/'); }

// Where the system keeps its own mounts; /run/media is the exception, taken first.
constexpr std::string_view kSystemTrees[] = {
    "/boot", "/dev", "/efi",     "/proc",     "/run",     "/snap",
    "/sys",  "/tmp", "/var/lib", "/var/snap", "/var/tmp",
};

// udisks mounts a user's media below /media/<user> or /run/media/<user>; root looks after every
// user's.
bool IsOnRemovableMedia(std::string_view path, std::string_view user_name) {
  if (IsBelow(path, "/media")) return true;
  if (user_name.empty()) return false;
  if (user_name == "root") return IsBelow(path, "/run/media");
  return IsBelow(path, "/run/media/" + std::string(user_name));
}

bool IsInSystemTree(std::string_view path) noexcept {
  return std::any_of(std::begin(kSystemTrees), std::end(kSystemTrees),
                     [path](std::string_view tree) { return IsAtOrBelow(path, tree); });
}

// The name the mount table gives the file system of a statfs magic number, or the number in
// hexadecimal ("0x1badface") for one not named here. ext2, ext3 and ext4 share their number.
std::string FileSystemName(std::uint32_t magic) {
  constexpr std::pair<std::uint32_t, std::string_view> kNames[] = {
      {AFS_SUPER_MAGIC, "afs"},    {BTRFS_SUPER_MAGIC, "btrfs"}, {CEPH_SUPER_MAGIC, "ceph"},
      {CIFS_SUPER_MAGIC, "cifs"},  {EXFAT_SUPER_MAGIC, "exfat"}, {EXT4_SUPER_MAGIC, "ext4"},
      {F2FS_SUPER_MAGIC, "f2fs"},  {FUSE_SUPER_MAGIC, "fuse"},   {ISOFS_SUPER_MAGIC, "iso9660"},
      {MSDOS_SUPER_MAGIC, "vfat"}, {NFS_SUPER_MAGIC, "nfs"},     {OVERLAYFS_SUPER_MAGIC, "overlay"},
      {RAMFS_MAGIC, "ramfs"},      {SMB2_SUPER_MAGIC, "smb3"},   {SQUASHFS_MAGIC, "squashfs"},
      {TMPFS_MAGIC, "tmpfs"},      {UDF_SUPER_MAGIC, "udf"},     {V9FS_MAGIC, "9p"},
      {XFS_SUPER_MAGIC, "xfs"},
  };
  for (const auto& [number, name] : kNames) {
    if (number == magic) return std::string(name);
  }
  char hex[2 + 8 + 1];
  std::snprintf(hex, sizeof hex, "0x%" PRIx32, magic);
  return hex;
}

// The user of this process, taken as GLib takes it: the name from the user database, the home
// from $HOME and else from there too; the current directory none when it cannot be told
// (removed, or on a volume unmounted lazily).
Onlooker ThisOnlooker() {
  Onlooker onlooker;
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    onlooker.home = found->pw_dir;
    onlooker.user_name = found->pw_name;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    onlooker.home = home;
  }
  const std::unique_ptr<char, decltype(&std::free)> current(::getcwd(nullptr, 0), &std::free);
  if (current != nullptr) onlooker.current_directory = current.get();
  return onlooker;
}

// The volume of a mount, asking `probe` only what is safe; none for a pseudo file system or a
// mount point that is no directory.
std::optional<Volume> ToVolume(MountLine mount, const DeviceProbe& probe) {
  if (IsOneOf(mount.fs_type, kPseudoTypes)) return std::nullopt;
  Volume volume{std::move(mount.mount_path), std::move(mount.fs_type), std::move(mount.source), "",
                VolumeKind::kHardDisk};
  if (IsOneOf(volume.fs_type, kNetworkTypes)) {
    volume.kind = VolumeKind::kNetwork;
    return volume;
  }
  if (!IsFuse(volume.fs_type) && probe.is_directory && !probe.is_directory(volume.mount_path)) {
    return std::nullopt;
  }
  if (IsOneOf(volume.fs_type, kRamDiskTypes)) {
    volume.kind = VolumeKind::kRamDisk;
    return volume;
  }
  if (IsOneOf(volume.fs_type, kCdRomTypes)) {
    volume.kind = VolumeKind::kCdRom;
  } else if (probe.removable && probe.removable(volume.source)) {
    volume.kind = VolumeKind::kRemovable;
  }
  if (probe.label) volume.label = probe.label(volume.source);
  return volume;
}

}  // namespace

std::vector<Volume> ParseVolumes(std::string_view mountinfo, const DeviceProbe& probe) {
  std::vector<MountLine> mounts = ParseMountLines(mountinfo);
  std::unordered_map<std::string_view, std::size_t> last_on_path;
  for (std::size_t i = 0; i < mounts.size(); ++i) last_on_path[mounts[i].mount_path] = i;

  std::vector<Volume> volumes;
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    if (last_on_path[mounts[i].mount_path] != i) continue;
    if (auto volume = ToVolume(std::move(mounts[i]), probe)) volumes.push_back(std::move(*volume));
  }
  std::sort(volumes.begin(), volumes.end(), TreeLess);
  return volumes;
}

std::vector<Volume> VolumesToShow(const std::vector<Volume>& volumes, const Onlooker& onlooker) {
  const auto holder = [&volumes](std::string_view path) {
    return IsAbsolute(path) ? VolumeOf(volumes, path) : -1;
  };
  const std::string_view home_path = WithoutTrailingSlashes(onlooker.home);
  const int current = holder(onlooker.current_directory);
  const int home = holder(home_path);
  // A home of "/" would put every volume below it.
  const bool home_has_volumes_below = IsAbsolute(home_path) && home_path != "/";
  std::vector<Volume> shown;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const Volume& volume = volumes[i];
    const std::string_view path = volume.mount_path;
    const int index = static_cast<int>(i);
    bool show = index == current || index == home || path == "/";
    if (!show && !HasHiddenPart(path)) {
      show = IsOnRemovableMedia(path, onlooker.user_name) || IsAtOrBelow(path, "/mnt") ||
             (home_has_volumes_below && IsBelow(path, home_path)) ||
             (volume.kind == VolumeKind::kNetwork && !IsInSystemTree(path));
    }
    if (show) shown.push_back(volume);
  }
  return shown;
}

DeviceProbe SystemProbe(std::string_view root) {
  auto tree = std::make_shared<Tree>();
  const std::string resolved = RealPath(std::string(root)).value_or(std::string(root));
  tree->prefix = WithoutTrailingSlashes(resolved);
  if (tree->prefix == "/") tree->prefix.clear();
  tree->labels = ReadLabels(tree->prefix + "/dev/disk/by-label");

  DeviceProbe probe;
  probe.label = [tree](const std::string& source) -> std::string {
    const auto device = tree->Device(source);
    if (!device) return "";
    const auto found = tree->labels.find(*device);
    return found == tree->labels.end() ? "" : found->second;
  };
  probe.removable = [tree](const std::string& source) {
    const auto device = tree->Device(source);
    const std::string dev_dir = tree->prefix + "/dev/";
    if (!device || !device->starts_with(dev_dir)) return false;
    // sysfs names a device below /dev/cciss/ as cciss!c0d0.
    std::string name = device->substr(dev_dir.size());
    std::replace(name.begin(), name.end(), '/', '!');
    const auto sys_dir = RealPath(tree->prefix + "/sys/class/block/" + name);
    if (!sys_dir) return false;
    const std::string disk =
        Exists(*sys_dir + "/partition") ? std::string(DirectoryOf(*sys_dir)) : *sys_dir;
    return HoldsOne(disk + "/removable");
  };
  probe.is_directory = [tree](const std::string& mount_path) {
    struct stat st;
    return ::lstat((tree->prefix + mount_path).c_str(), &st) != 0 || S_ISDIR(st.st_mode);
  };
  return probe;
}

std::vector<Volume> SystemVolumes() {
  const DeviceProbe probe = SystemProbe("/");
  std::string mountinfo;
  if (const int error = ReadMountTable(mountinfo)) {
    throw EInOutError::FromErrno(error, kFileNotFound);
  }
  std::vector<Volume> volumes = ParseVolumes(mountinfo, probe);
  if (volumes.empty() || volumes.front().mount_path != "/") {
    // A chroot into a directory that is no mount point: the table lists no mount at "/".
    struct statfs root;
    if (::statfs("/", &root) != 0) throw EInOutError::FromErrno(errno, kFileNotFound);
    // Magic numbers are 32 bits wide; f_type is a signed word.
    const auto magic = static_cast<std::uint32_t>(root.f_type);
    if (auto volume = ToVolume({std::nullopt, "/", FileSystemName(magic), "", ""}, probe)) {
      volumes.insert(volumes.begin(), std::move(*volume));
    }
  }
  return VolumesToShow(volumes, ThisOnlooker());
}

std::string VolumeCaption(const Volume& volume) {
  if (volume.kind == VolumeKind::kNetwork) return volume.mount_path + ": " + volume.source;
  if (volume.label.empty()) return volume.mount_path + ": [ - no volume label - ]";
  return volume.mount_path + ": [" + ToLowerAscii(volume.label) + "]";
}

int VolumeOf(const std::vector<Volume>& volumes, std::string_view directory) noexcept {
  int best = -1;
  std::size_t best_length = 0;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const std::string& mount = volumes[i].mount_path;
    const bool holds =
        !mount.empty() && directory.starts_with(mount) &&
        (mount.back() == '/' || directory.size() == mount.size() || directory[mount.size()] == '/');
    if (holds && (best < 0 || mount.size() > best_length)) {
      best = static_cast<int>(i);
      best_length = mount.size();
    }
  }
  return best;
}

bool InodesSurviveRemount(std::string_view fs_type) noexcept {
  return fs_type != "vfat" && fs_type != "msdos" && fs_type != "exfat" && fs_type != "fuseblk";
}

std::string VolumeNameOf(std::string_view fs_type, std::string_view mount_path,
                         std::string_view source, std::string_view root) {
  Tree tree;
  tree.prefix = std::string(root == "/" ? std::string_view() : root);
  while (tree.prefix.ends_with('/')) tree.prefix.pop_back();
  if (fs_type == "vfat" || fs_type == "msdos") {
    // The ioctl needs a descriptor that is open; a directory's opens nothing for writing.
    const UniqueFd fd(::open((tree.prefix + std::string(mount_path)).c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::uint32_t serial = 0;
    if (fd.IsOpen() && ::ioctl(fd.Get(), FAT_IOCTL_GET_VOLUME_ID, &serial) == 0) {
      char text[16];
      std::snprintf(text, sizeof text, "%04X-%04X", static_cast<unsigned>(serial >> 16),
                    static_cast<unsigned>(serial & 0xFFFF));
      return std::string("fat:") + text;
    }
  }
  const std::optional<std::string> device = tree.Device(std::string(source));
  if (!device) return "";
  const std::map<std::string, std::string> uuids = ReadLabels(tree.prefix + "/dev/disk/by-uuid");
  if (const auto uuid = uuids.find(*device); uuid != uuids.end()) return "uuid:" + uuid->second;
  const std::map<std::string, std::string> labels = ReadLabels(tree.prefix + "/dev/disk/by-label");
  const auto label = labels.find(*device);
  if (label == labels.end()) return "";
  std::ifstream size_file(tree.prefix + "/sys/class/block/" + std::string(BaseName(*device)) +
                          "/size");
  std::uint64_t sectors = 0;
  if (!(size_file >> sectors)) return "";
  return "size:" + std::to_string(sectors) + ":" + label->second;
}

namespace {

std::vector<MountLine> MountLinesOrRaise() {
  std::string text;
  if (const int error = ReadMountTable(text)) throw EInOutError::FromErrno(error, kFileNotFound);
  return ParseMountLines(text);
}

}  // namespace

RemountablePlaces::RemountablePlaces() {
  std::string text;
  if (ReadMountTable(text) == 0) lines_ = ParseMountLines(text);
  names_.resize(lines_.size());
}

RemountablePlaces::~RemountablePlaces() = default;

std::optional<VolumePlace> RemountablePlaces::Of(dev_t device, std::string_view directory) const {
  // The mount of the device that holds the directory: the longest such mount path, the later
  // line for one path mounted twice.
  const std::string_view path = WithoutTrailingSlashes(directory);
  const MountLine* mount = nullptr;
  std::string_view mount_path;
  for (const MountLine& line : lines_) {
    const std::string_view at = WithoutTrailingSlashes(line.mount_path);
    if (line.device != device || (at != "/" && !IsAtOrBelow(path, at))) continue;
    if (mount == nullptr || at.size() >= mount_path.size()) {
      mount = &line;
      mount_path = at;
    }
  }
  if (mount == nullptr || InodesSurviveRemount(mount->fs_type)) return std::nullopt;
  // A volume's name takes a look at the device, worked out once for all its directories.
  std::optional<std::string>& name = names_[static_cast<std::size_t>(mount - lines_.data())];
  if (!name) name = VolumeNameOf(mount->fs_type, mount->mount_path, mount->source, "/");
  std::string volume = *name;
  std::string below(mount_path == "/" ? path : path.substr(mount_path.size()));
  if (below.empty()) below = "/";
  return VolumePlace{std::move(volume), std::move(below)};
}

std::vector<std::string> MountPathsOf(std::string_view volume) {
  std::vector<std::string> paths;
  for (const MountLine& line : MountLinesOrRaise()) {
    if (InodesSurviveRemount(line.fs_type)) continue;
    if (std::find(paths.begin(), paths.end(), line.mount_path) != paths.end()) continue;
    if (VolumeNameOf(line.fs_type, line.mount_path, line.source, "/") == volume) {
      paths.push_back(line.mount_path);
    }
  }
  return paths;
}

}  // namespace kalendo
