#pragma once
// Real NTFS volumes for the engine tests: made by mkfs.ntfs, filled through an ntfs-3g mount (always
// unmounted again), read back with The Sleuth Kit as the oracle.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/file_recovery_parse.h"
#include "tests/support/test_support.h"

namespace palisade::ntfs::test {

// Deterministic bytes: the same seed always gives the same content.
inline std::vector<std::uint8_t> Pattern(std::uint32_t seed, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

// Unmounts on every path out of the scope that mounted.
class MountGuard {
 public:
  explicit MountGuard(std::string point) : m_point(std::move(point)) {}
  ~MountGuard() {
    if (palisade::test::RunCommand("umount " + palisade::test::ShellQuote(m_point) + " 2>/dev/null") != 0) {
      (void)palisade::test::RunCommand("fusermount3 -u " + palisade::test::ShellQuote(m_point) + " 2>/dev/null");
    }
  }
  MountGuard(const MountGuard&) = delete;
  MountGuard& operator=(const MountGuard&) = delete;

 private:
  std::string m_point;
};

// Appends bytes to a file and syncs, so that ntfs-3g allocates clusters now (pieces written to
// two files in turn interleave their clusters: fragmented files).
inline bool AppendSynced(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// mkfs.ntfs on a new image of sizeMiB, mounted with ntfs-3g while fill(mount point) runs.
// mkfsOptions go to mkfs.ntfs (e.g. "-s 4096"), mountOptions to ntfs-3g (e.g. "-o compression").
// False when a tool or the mount is missing.
inline bool MakeNtfs3gImage(const std::string& path, int sizeMiB, const std::string& mkfsOptions,
                            const std::function<bool(const std::string& mount)>& fill,
                            const std::string& mountOptions = "") {
  using palisade::test::RunCommand;
  using palisade::test::ShellQuote;
  if (RunCommand("truncate -s " + std::to_string(sizeMiB) + "M " + ShellQuote(path) + " && mkfs.ntfs -F -f -q " +
                 mkfsOptions + " " + ShellQuote(path) + " >/dev/null 2>&1") != 0) {
    return false;
  }
  palisade::test::TempDir mount;
  if (RunCommand("ntfs-3g " + mountOptions + " " + ShellQuote(path) + " " + ShellQuote(mount.path()) + " 2>/dev/null") !=
      0) {
    return false;
  }
  bool ok = false;
  {
    MountGuard guard(mount.path());
    ok = fill(mount.path());
  }
  return ok;
}

// "ntfs-3g mounts here" as a skip test: needs the tools and /dev/fuse.
inline std::string MountSkipReason() {
  for (const char* tool : {"mkfs.ntfs", "ntfs-3g", "icat", "fls"}) {
    if (!palisade::test::HaveTool(tool)) return std::string("needs ") + tool;
  }
  struct stat st {};
  if (::stat("/dev/fuse", &st) != 0) return "needs /dev/fuse to mount NTFS with ntfs-3g";
  return {};
}

// Every entry below the engine's root, by its path ("docs/sub/big.bin", folders end in "/").
inline std::map<std::string, FoundFileRecord> CollectTree(IFileRecoveryParse& engine) {
  std::map<std::string, FoundFileRecord> tree;
  std::function<void(const FoundFileRecord*, std::int32_t, const std::string&)> walk =
      [&](const FoundFileRecord* folder, std::int32_t depth, const std::string& prefix) {
        std::vector<FoundFileRecord> children;
        if (engine.ListFolder(folder, depth, children) != 0) return;
        for (const FoundFileRecord& child : children) {
          const std::string path = prefix + std::string(child.Name()) + (child.IsFolder() ? "/" : "");
          if (tree.count(path) != 0) continue;
          tree[path] = child;
          if (child.IsFolder() && depth < 64) walk(&tree[path], depth + 1, path);
        }
      };
  walk(nullptr, 0, "");
  return tree;
}

// What The Sleuth Kit's icat gives for an address ("65", or "65-128-4" for one stream).
inline std::vector<std::uint8_t> Icat(const std::string& image, const std::string& address) {
  palisade::test::TempDir dir;
  const std::string out = dir.File("icat.out");
  if (palisade::test::RunCommand("icat " + palisade::test::ShellQuote(image) + " " +
                                 palisade::test::ShellQuote(address) + " > " + palisade::test::ShellQuote(out)) != 0) {
    return {};
  }
  return palisade::test::ReadFileBytes(out);
}

// What icat gives for a record (its unnamed $DATA).
inline std::vector<std::uint8_t> IcatBytes(const std::string& image, std::uint32_t record) {
  return Icat(image, std::to_string(record));
}

struct Outcome {
  std::string path;
  std::string status;
};

// palisade-cli's recovery of everything a scan found: source path -> where it went, and how. log
// gets the scan's output and the recovery's JSON.
inline std::map<std::string, Outcome> RecoverAll(const std::string& image, const std::string& mode,
                                                 const std::string& dir, std::string& log) {
  using palisade::test::ShellQuote;
  const std::string cli = "XDG_DATA_HOME=" + ShellQuote(dir + "/data") + " XDG_CONFIG_HOME=" +
                          ShellQuote(dir + "/config") + " " + ShellQuote(PALISADE_CLI_PATH) + " ";
  std::map<std::string, Outcome> outcomes;
  if (palisade::test::RunCommand(cli + "scan --quiet " + mode + " " + ShellQuote(image) + " 2>&1", &log) != 0) {
    return outcomes;
  }
  std::string json;
  (void)palisade::test::RunCommand(cli + "recover " + mode + " --json --all --keep-folders --to " +
                                       ShellQuote(dir + "/out") + " " + ShellQuote(image) + " 2>&1",
                                   &json);
  const std::regex file(R"re("source_path":"([^"]*)","path":"([^"]*)","status":"([^"]*)")re");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), file); it != std::sregex_iterator(); ++it) {
    outcomes[(*it)[1].str()] = Outcome{(*it)[2].str(), (*it)[3].str()};
  }
  log += json;
  return outcomes;
}

}  // namespace palisade::ntfs::test
