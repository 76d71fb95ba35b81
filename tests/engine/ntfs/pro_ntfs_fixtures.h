#pragma once
// Images for the professional NTFS tests, made by the real tools: an NTFS volume filled through
// ntfs-3g, later overwritten by a FAT32 format of the whole card.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/found_file_record.h"
#include "tests/support/test_support.h"

namespace palisade::test {

// Pseudo-random bytes from a fixed seed.
inline std::vector<std::uint8_t> SeededBytes(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(count);
  std::mt19937 generator(seed);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(generator() >> 24);
  return bytes;
}

// The files the old NTFS volume held: two non-resident ones and a small resident text.
inline std::string OriginalFiles() {
  return CachedFixture("pro-ntfs-originals", [](const std::string& dir) {
    const std::string text(300, 'n');
    return RunCommand("mkdir -p " + ShellQuote(dir)) == 0 &&
           WriteFileBytes(dir + "/beach.bin", SeededBytes(100000, 7)) &&
           WriteFileBytes(dir + "/report.bin", SeededBytes(50000, 8)) &&
           WriteFileBytes(dir + "/notes.txt", std::vector<std::uint8_t>(text.begin(), text.end()));
  });
}

// A 64 MiB card whose first partition once held NTFS from sector 16384 (folders Photos/Trip and
// Docs with the three original files), then was repartitioned and formatted as one FAT32 volume.
inline std::string FormattedOverNtfs(const std::string& originals) {
  return CachedFixture("pro-ntfs-under-fat32.img", [&](const std::string& path) {
    const std::string ntfs = path + ".ntfs";
    const std::string mount = path + ".mnt";
    const std::string script =
        "set -e; mkdir -p " + ShellQuote(mount) + "; truncate -s 56M " + ShellQuote(ntfs) +
        "; mkntfs -F -f -q -c 4096 " + ShellQuote(ntfs) + " >/dev/null 2>&1; ntfs-3g " + ShellQuote(ntfs) + " " +
        ShellQuote(mount) + "; mkdir -p " + ShellQuote(mount + "/Photos/Trip") + " " + ShellQuote(mount + "/Docs") +
        "; cp " + ShellQuote(originals + "/beach.bin") + " " + ShellQuote(mount + "/Photos/Trip/") + "; cp " +
        ShellQuote(originals + "/report.bin") + " " + ShellQuote(originals + "/notes.txt") + " " +
        ShellQuote(mount + "/Docs/") + "; umount " + ShellQuote(mount) + "; truncate -s 64M " + ShellQuote(path) +
        "; dd if=" + ShellQuote(ntfs) + " of=" + ShellQuote(path) +
        " bs=512 seek=16384 conv=notrunc status=none; mkfs.vfat -F 32 " + ShellQuote(path) + " >/dev/null";
    const bool ok = RunCommand(script) == 0;
    RunCommand("rm -rf " + ShellQuote(ntfs) + " " + ShellQuote(mount));
    return ok;
  });
}

inline FoundFileRecord FindByName(const std::vector<FoundFileRecord>& list, std::string_view name) {
  for (const FoundFileRecord& r : list) {
    if (r.Name() == name) return r;
  }
  ADD_FAILURE() << "no " << name;
  return {};
}

// Skips a test when the tools or FUSE the NTFS fixture needs are missing.
#define PALISADE_REQUIRE_NTFS_FIXTURE_TOOLS()                                                            \
  do {                                                                                                   \
    PALISADE_REQUIRE_TOOL("mkntfs");                                                                     \
    PALISADE_REQUIRE_TOOL("ntfs-3g");                                                                    \
    PALISADE_REQUIRE_TOOL("mkfs.vfat");                                                                  \
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "needs /dev/fuse to fill an NTFS volume"; \
  } while (0)

}  // namespace palisade::test
