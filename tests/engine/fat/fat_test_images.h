#pragma once
// FAT images made by the real tools (mkfs.vfat, mtools) for the FAT tests, and The Sleuth Kit's
// view of them as the oracle. Each image is built once per build tree.

#include <cstdint>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace palisade::fat::test {

using palisade::test::RunCommand;
using palisade::test::ShellQuote;

struct FatImageKind {
  const char* name;
  int fatBits;
  const char* mkfs;  // options after mkfs.vfat
  const char* size;  // for truncate
};

inline const std::vector<FatImageKind>& FatImageKinds() {
  static const std::vector<FatImageKind> kinds = {
      {"fat12", 12, "-F 12", "1440K"},  // a floppy: 224 root entries, 14 root sectors
      {"fat16", 16, "-F 16 -s 4", "16M"},
      {"fat32", 32, "-F 32 -s 1", "40M"},
  };
  return kinds;
}

// Writes `bytes` bytes of a pattern that differs in every sector to path.
inline bool WritePatternFile(const std::string& path, std::size_t bytes, unsigned seed) {
  std::vector<std::uint8_t> data(bytes);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return palisade::test::WriteFileBytes(path, data);
}

// The same with a JFIF header in front, so that the file's first sector is a JPEG's.
inline bool WriteJpegFile(const std::string& path, std::size_t bytes, unsigned seed) {
  if (!WritePatternFile(path, bytes, seed)) return false;
  std::vector<std::uint8_t> data = palisade::test::ReadFileBytes(path);
  static constexpr std::uint8_t kJfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00};
  std::copy(std::begin(kJfif), std::end(kJfif), data.begin());
  return palisade::test::WriteFileBytes(path, data);
}

// Runs the commands in order; false at the first that fails.
inline bool RunAll(const std::vector<std::string>& commands) {
  for (const std::string& command : commands) {
    std::string output;
    if (RunCommand(command + " 2>&1", &output) != 0) {
      ADD_FAILURE() << command << ": " << output;
      return false;
    }
  }
  return true;
}

// A volume with a fragmented live file: "a.bin", "b.bin" and "c.bin" are written, "b.bin" is
// deleted and "Fragmented long name.bin" fills b's hole and runs on behind c.
inline std::string FragmentedImage(const FatImageKind& kind) {
  return palisade::test::CachedFixture(std::string("layout-") + kind.name + ".img", [&kind](const std::string& path) {
    palisade::test::TempDir work;
    const std::uint32_t cluster = kind.fatBits == 16 ? 2048 : 512;
    if (!WritePatternFile(work.File("a"), 3 * cluster, 1) || !WritePatternFile(work.File("b"), 2 * cluster, 2) ||
        !WritePatternFile(work.File("c"), cluster + 7, 3) || !WritePatternFile(work.File("d"), 5 * cluster + 100, 4)) {
      return false;
    }
    const std::string img = ShellQuote(path);
    const std::string m = " -i " + img + " ";
    return RunAll({"truncate -s " + std::string(kind.size) + " " + img, "mkfs.vfat " + std::string(kind.mkfs) + " " + img,
                   "mcopy" + m + ShellQuote(work.File("a")) + " ::/a.bin",
                   "mcopy" + m + ShellQuote(work.File("b")) + " ::/b.bin",
                   "mcopy" + m + ShellQuote(work.File("c")) + " ::/c.bin", "mdel" + m + "::/b.bin",
                   // FAT32: forget the FSInfo next-free hint so that mtools fills the hole first.
                   kind.fatBits == 32 ? "printf '\\377\\377\\377\\377' | dd of=" + img +
                                            " bs=1 seek=1004 conv=notrunc status=none"
                                      : std::string("true"),
                   "mcopy" + m + ShellQuote(work.File("d")) + " '::/Fragmented long name.bin'"});
  });
}

// "key: value" lines of fsstat, plus "<name> first" / "<name> last" for the "* name: a - b" lines.
inline std::map<std::string, std::string> FsstatFields(const std::string& image) {
  std::string output;
  std::map<std::string, std::string> fields;
  if (RunCommand("fsstat " + ShellQuote(image), &output) != 0) return fields;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::size_t start = line.find_first_not_of("* ");
    const std::size_t colon = line.find(':');
    if (start == std::string::npos || colon == std::string::npos || colon < start) continue;
    const std::string key = line.substr(start, colon - start);
    const std::string value = line.substr(colon + 1 + (colon + 1 < line.size() && line[colon + 1] == ' '));
    fields[key] = value;
    const std::size_t dash = value.find(" - ");
    if (dash != std::string::npos) {
      fields[key + " first"] = value.substr(0, dash);
      fields[key + " last"] = value.substr(dash + 3);
    }
  }
  return fields;
}

// The inode fls gives a path (-r -p over live and deleted entries), or "".
inline std::string FlsInode(const std::string& image, const std::string& path) {
  std::string output;
  if (RunCommand("fls -r -p " + ShellQuote(image), &output) != 0) return {};
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || line.substr(tab + 1) != path) continue;
    std::string head = line.substr(0, tab);  // "r/r * 583:" or "r/r 4:"
    const std::size_t space = head.find_last_of(' ');
    head = head.substr(space + 1);
    if (!head.empty() && head.back() == ':') head.pop_back();
    return head;
  }
  return {};
}

// The sectors istat lists for an inode.
inline std::vector<std::uint64_t> IstatSectors(const std::string& image, const std::string& inode) {
  std::string output;
  std::vector<std::uint64_t> sectors;
  if (RunCommand("istat " + ShellQuote(image) + " " + inode, &output) != 0) return sectors;
  const std::size_t at = output.find("Sectors:");
  if (at == std::string::npos) return sectors;
  std::istringstream numbers(output.substr(at + 8));
  for (std::uint64_t s; numbers >> s;) sectors.push_back(s);
  while (!sectors.empty() && sectors.back() == 0) sectors.pop_back();  // padding of the last line
  return sectors;
}

}  // namespace palisade::fat::test

namespace palisade::fat::test {

// A card as users bring it: photos and documents in folders, some deleted.
//   live:    readme.txt, Keep/live.txt, DCIM/100CANON/IMG_0001.JPG, Docs/plan.txt
//   deleted: DCIM/100CANON/IMG_0002.JPG, DCIM/100CANON/Holiday photo with a long name.jpg,
//            Docs/report.txt, empty.txt (0 bytes), the folder Docs/Old with letter.txt and
//            "Notes about the old house.txt"
inline std::string CardImage(const FatImageKind& kind) {
  return palisade::test::CachedFixture(std::string("card-jfif-") + kind.name + ".img", [&kind](const std::string& path) {
    palisade::test::TempDir work;
    struct File {
      const char* local;
      std::size_t bytes;
      const char* target;
    };
    const File files[] = {
        {"readme", 700, "::/readme.txt"},
        {"live", 1300, "::/Keep/live.txt"},
        {"img1", 9000, "::/DCIM/100CANON/IMG_0001.JPG"},
        {"img2", 7000, "::/DCIM/100CANON/IMG_0002.JPG"},
        {"holiday", 12345, "'::/DCIM/100CANON/Holiday photo with a long name.jpg'"},
        {"plan", 900, "::/Docs/plan.txt"},
        {"report", 4100, "::/Docs/report.txt"},
        {"empty", 0, "::/empty.txt"},
        {"letter", 2222, "::/Docs/Old/letter.txt"},
        {"notes", 3333, "'::/Docs/Old/Notes about the old house.txt'"},
    };
    const std::string img = ShellQuote(path);
    const std::string m = " -i " + img + " ";
    std::vector<std::string> commands = {"truncate -s " + std::string(kind.size) + " " + img,
                                         "mkfs.vfat " + std::string(kind.mkfs) + " " + img,
                                         "mmd" + m + "::/DCIM ::/DCIM/100CANON ::/Docs ::/Docs/Old ::/Keep"};
    unsigned seed = 10;
    for (const File& f : files) {
      const bool jpeg = std::string(f.target).find(".jpg") != std::string::npos ||
                        std::string(f.target).find(".JPG") != std::string::npos;
      if (!(jpeg ? WriteJpegFile(work.File(f.local), f.bytes, seed++) : WritePatternFile(work.File(f.local), f.bytes, seed++))) {
        return false;
      }
      commands.push_back("mcopy" + m + ShellQuote(work.File(f.local)) + " " + f.target);
    }
    commands.push_back("mdel" + m + "::/DCIM/100CANON/IMG_0002.JPG '::/DCIM/100CANON/Holiday photo with a long name.jpg'");
    commands.push_back("mdel" + m + "::/Docs/report.txt ::/empty.txt");
    commands.push_back("mdeltree" + m + "::/Docs/Old");
    return RunAll(commands);
  });
}

// fls -r -d -p: the deleted regular files, as inode and path.
inline std::vector<std::pair<std::string, std::string>> DeletedFiles(const std::string& image) {
  std::string output;
  std::vector<std::pair<std::string, std::string>> files;
  if (RunCommand("fls -r -d -p " + ShellQuote(image), &output) != 0) return files;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("r/r", 0) != 0) continue;
    const std::size_t tab = line.find('\t');
    std::string head = line.substr(0, tab);
    head = head.substr(head.find_last_of(' ') + 1);
    if (!head.empty() && head.back() == ':') head.pop_back();
    files.emplace_back(head, line.substr(tab + 1));
  }
  return files;
}

inline std::vector<std::uint8_t> Icat(const std::string& image, const std::string& inode) {
  palisade::test::TempDir dir;
  const std::string out = dir.File("icat.bin");
  if (RunCommand("icat " + ShellQuote(image) + " " + inode + " > " + ShellQuote(out)) != 0) return {};
  return palisade::test::ReadFileBytes(out);
}


// A card as other writers leave one, all deleted but KEEP.TXT: PHOTO.JPG with no metadata segment
// (FF D8 FF DB first, the carving corpus's stripped.jpg), PLAIN.TXT whose attribute byte is 0
// (mattrib -a), the empty EMPTY.JPG and EMPTY.TXT.
inline std::string UsedCardImage(const FatImageKind& kind) {
  return palisade::test::CachedFixture(std::string("card-used-") + kind.name + ".img", [&kind](const std::string& path) {
    palisade::test::TempDir work;
    const std::string photo = palisade::test::SourceDir() + "/tests/fixtures/carving/stripped.jpg";
    const std::string img = ShellQuote(path);
    const std::string m = " -i " + img + " ";
    if (!WritePatternFile(work.File("plain"), 3000, 41) || !WritePatternFile(work.File("keep"), 700, 42) ||
        !palisade::test::WriteFileBytes(work.File("empty"), {})) {
      return false;
    }
    return RunAll({"truncate -s " + std::string(kind.size) + " " + img, "mkfs.vfat " + std::string(kind.mkfs) + " " + img,
                   "mcopy" + m + ShellQuote(work.File("keep")) + " ::/KEEP.TXT",
                   "mcopy" + m + ShellQuote(photo) + " ::/PHOTO.JPG",
                   "mcopy" + m + ShellQuote(work.File("plain")) + " ::/PLAIN.TXT", "mattrib" + m + "-a ::/PLAIN.TXT",
                   "mcopy" + m + ShellQuote(work.File("empty")) + " ::/EMPTY.JPG",
                   "mcopy" + m + ShellQuote(work.File("empty")) + " ::/EMPTY.TXT",
                   "mdel" + m + "::/PHOTO.JPG ::/PLAIN.TXT ::/EMPTY.JPG ::/EMPTY.TXT"});
  });
}

// A FAT32 card with 512-byte clusters where deleted names and removed folders test the walk:
//   BIG/f01.txt ... f60.txt (each "BIG nn" and its number of sectors), then NEXT/n01.txt ... n20.txt,
//     both removed with mdeltree: a folder of five clusters whose data lie between them;
//   DCIM/IMG_0012.JPG, IMG_0013.JPG, IMG_0014.JPG, DSC_0001.JPG, of which IMG_0013.JPG and
//     DSC_0001.JPG are deleted;
//   LONG/<251 "n"s>.txt and LONG/AFTER.TXT, both deleted (the long name takes 20 entries).
inline std::string RemovedFoldersImage() {
  return palisade::test::CachedFixture("fat-removed-folders.img", [](const std::string& path) {
    palisade::test::TempDir work;
    const std::string img = ShellQuote(path);
    const std::string m = " -i " + img + " ";
    std::vector<std::string> commands = {"truncate -s 40M " + img, "mkfs.vfat -F 32 -s 1 " + img,
                                         "mmd" + m + "::/BIG ::/NEXT ::/DCIM ::/LONG"};
    std::string big = "mcopy" + m, next = "mcopy" + m;
    for (int i = 1; i <= 60; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%02d.txt", i);
      const std::string file = work.File(name);
      std::string text = "BIG " + std::string(name + 1, 2) + "\n";
      text.resize(static_cast<std::size_t>(i % 3 + 1) * 512 - 100, '.');
      if (!palisade::test::WriteFileBytes(file, std::vector<std::uint8_t>(text.begin(), text.end()))) return false;
      big += ShellQuote(file) + " ";
    }
    for (int i = 1; i <= 20; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "n%02d.txt", i);
      if (!WritePatternFile(work.File(name), 700, static_cast<unsigned>(i))) return false;
      next += ShellQuote(work.File(name)) + " ";
    }
    commands.push_back(big + "::/BIG/");
    commands.push_back(next + "::/NEXT/");
    const std::string photo = work.File("photo");
    if (!WriteJpegFile(photo, 3000, 9)) return false;
    for (const char* name : {"IMG_0012.JPG", "IMG_0013.JPG", "IMG_0014.JPG", "DSC_0001.JPG"}) {
      commands.push_back("mcopy" + m + ShellQuote(photo) + " ::/DCIM/" + name);
    }
    const std::string longName = std::string(251, 'n') + ".txt";
    commands.push_back("mcopy" + m + ShellQuote(photo) + " ::/LONG/" + longName);
    commands.push_back("mcopy" + m + ShellQuote(photo) + " ::/LONG/AFTER.TXT");
    commands.push_back("mdeltree" + m + "::/BIG ::/NEXT");
    commands.push_back("mdel" + m + "::/DCIM/IMG_0013.JPG ::/DCIM/DSC_0001.JPG ::/LONG/" + longName + " ::/LONG/AFTER.TXT");
    return RunAll(commands);
  });
}

}  // namespace palisade::fat::test
