#pragma once
// Drive images for the disk-list tests, made once per build tree by the real tools: sfdisk for
// the partition tables, mkfs.vfat, mkfs.ntfs and mkfs.exfat for the file systems. The files are
// sparse, so the large ones cost little. Each returns the image's path, or "" when a tool failed.

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <string>

#include "tests/support/test_support.h"

namespace palisade::test {

inline bool RunAll(const std::string& commands) { return RunCommand(commands) == 0; }

// A file system made in a file of its own and copied into the drive image at sector `start`,
// for the tools that cannot write at an offset.
inline std::string CopyInto(const std::string& volume, const std::string& image, unsigned start) {
  return "dd if=" + ShellQuote(volume) + " of=" + ShellQuote(image) + " bs=512 seek=" + std::to_string(start) +
         " conv=notrunc,sparse status=none && rm -f " + ShellQuote(volume);
}

// 256 MiB card, MBR, one FAT32 partition (type 0x0C) from sector 8192 to the end, label CARD.
inline std::string FatCardImage() {
  return CachedFixture("volumes_fat32_card.img", [](const std::string& path) {
    const std::string p = ShellQuote(path);
    return RunAll("truncate -s 256M " + p + " && echo 'start=8192, type=c' | sfdisk -q " + p +
                  " && mkfs.vfat -F 32 -n CARD --offset 8192 " + p + " 258048 >/dev/null");
  });
}

// 300 MiB, GPT, one NTFS partition (label NTVOL) from sector 2048 that ends 100 MiB before the end.
inline std::string GptNtfsImage() {
  return CachedFixture("volumes_gpt_ntfs.img", [](const std::string& path) {
    const std::string p = ShellQuote(path);
    const std::string volume = ShellQuote(path + ".ntfs");
    return RunAll("truncate -s 300M " + p +
                  " && echo 'start=2048, size=407552, type=EBD0A0A2-B9E5-4433-87C0-68B6B9A1A2C0' | sfdisk -q -X gpt " +
                  p + " && truncate -s " + std::to_string(407552ULL * 512) + " " + volume +
                  " && mkfs.ntfs -q -F -f -L NTVOL -p 2048 -H 255 -S 63 " + volume + " >/dev/null 2>&1 && " +
                  CopyInto(path + ".ntfs", path, 2048));
  });
}

// 256 MiB, MBR: FAT16 (type 6) at 2048 for 64 MiB, 60 MiB unallocated, then an unformatted Linux
// partition (type 0x83) that ends 5 MiB before the end.
inline std::string TwoPartitionImage() {
  return CachedFixture("volumes_two_partitions.img", [](const std::string& path) {
    const std::string p = ShellQuote(path);
    return RunAll("truncate -s 256M " + p +
                  " && printf 'start=2048, size=131072, type=6\\nstart=256000, size=258048, type=83\\n' | sfdisk -q " +
                  p + " && mkfs.vfat -F 16 -n FIRST --offset 2048 " + p + " 65536 >/dev/null");
  });
}

// 64 MiB, MBR: FAT16 at 2048, an extended partition from 24576, one logical FAT16 at 26624.
inline std::string LogicalPartitionImage() {
  return CachedFixture("volumes_logical.img", [](const std::string& path) {
    const std::string p = ShellQuote(path);
    return RunAll("truncate -s 64M " + p +
                  " && printf 'start=2048, size=20480, type=6\\nstart=24576, type=5\\nstart=26624, size=20480, "
                  "type=6\\n' | sfdisk -q " + p + " && mkfs.vfat -F 16 -n PRIMARY --offset 2048 " + p +
                  " 10240 >/dev/null && mkfs.vfat -F 16 -n LOGICAL --offset 26624 " + p + " 10240 >/dev/null");
  });
}

// 32 MiB cut from a 64 MiB drive: the first partition (type 6, unformatted) runs past the end,
// the second starts past it.
inline std::string TruncatedImage() {
  return CachedFixture("volumes_truncated.img", [](const std::string& path) {
    const std::string p = ShellQuote(path);
    return RunAll("truncate -s 64M " + p +
                  " && printf 'start=2048, size=100000, type=6\\nstart=110000, size=20000, type=6\\n' | sfdisk -q " +
                  p + " && truncate -s 32M " + p);
  });
}

// 64 MiB, MBR, one exFAT partition (type 7) from 2048, label EXCARD.
inline std::string ExfatImage() {
  return CachedFixture("volumes_exfat.img", [](const std::string& path) {
    const std::string p = ShellQuote(path);
    const std::string volume = ShellQuote(path + ".exfat");
    return RunAll("truncate -s 64M " + p + " && echo 'start=2048, type=7' | sfdisk -q " + p + " && truncate -s " +
                  std::to_string((131072ULL - 2048) * 512) + " " + volume + " && mkfs.exfat -L EXCARD " + volume +
                  " >/dev/null && " + CopyInto(path + ".exfat", path, 2048));
  });
}

// 32 MiB FAT16 on the whole image, no partition table ("superfloppy"), label SUPER.
inline std::string SuperfloppyImage() {
  return CachedFixture("volumes_superfloppy.img", [](const std::string& path) {
    return RunAll("mkfs.vfat -C -n SUPER " + ShellQuote(path) + " 32768 >/dev/null");
  });
}

// 64 MiB exFAT on the whole image, as cameras format some cards, label SDXC.
inline std::string ExfatSuperfloppyImage() {
  return CachedFixture("volumes_exfat_superfloppy.img", [](const std::string& path) {
    return RunAll("truncate -s 64M " + ShellQuote(path) + " && mkfs.exfat -L SDXC " + ShellQuote(path) + " >/dev/null");
  });
}

// 16 MiB of zeros: no partition table, no file system.
inline std::string BlankImage() {
  return CachedFixture("volumes_blank.img", [](const std::string& path) {
    return RunAll("truncate -s 16M " + ShellQuote(path));
  });
}

#if !defined(_WIN32)
// A loop device over an image, attached read-only for the life of the object; Path() is "" when
// it could not be attached (not root, no loop devices, as in many containers).
class ScopedLoop {
 public:
  explicit ScopedLoop(const std::string& image) {
    if (::geteuid() != 0 || !HaveTool("losetup")) return;
    std::string out;
    if (RunCommand("losetup -f --show -r -P " + ShellQuote(image), &out) != 0) return;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    if (out.rfind("/dev/loop", 0) == 0 && out.find('\n') == std::string::npos) m_path = out;
  }
  ~ScopedLoop() { Detach(); }
  ScopedLoop(const ScopedLoop&) = delete;
  ScopedLoop& operator=(const ScopedLoop&) = delete;
  [[nodiscard]] const std::string& Path() const { return m_path; }
  [[nodiscard]] std::string Name() const { return m_path.empty() ? "" : m_path.substr(5); }
  void Detach() {
    if (!m_path.empty()) RunCommand("losetup -d " + ShellQuote(m_path));
    m_path.clear();
  }

 private:
  std::string m_path;
};
#endif

}  // namespace palisade::test
