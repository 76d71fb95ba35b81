#pragma once
// A camera card whose photos lie in pieces, quick-formatted, built once per build tree: for the
// tests that meet reassembled photos through the CLI and the desktop.

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace palisade::test {

inline bool HaveReassemblyCardTools() {
  for (const char* tool : {"mkfs.vfat", "mcopy", "mdel", "convert", "jpegtran"}) {
    if (!HaveTool(tool)) return false;
  }
  return true;
}

struct ReassemblyCard {
  std::string image;
  std::vector<std::string> pieces;  // the originals of the photos that lie in pieces
};

// 40 MiB of FAT32 in 512-byte clusters: eight small photos, every other one deleted, then two
// larger ones (4:2:0 with restart markers, 4:4:4 without) that fill the holes, deleted, and the
// card formatted again. Built once per build tree.
inline ReassemblyCard MakeReassemblyCard() {
  ReassemblyCard card;
  const std::string folder = BinaryDir() + "/test-fixtures/reassembly-card";
  card.pieces = {folder + "/DSC_0001.JPG", folder + "/DSC_0002.JPG"};
  card.image = CachedFixture("reassembly-card.img", [&](const std::string& path) {
    const std::string m = " -i " + ShellQuote(path) + " ";
    std::vector<std::string> commands = {
        "mkdir -p " + ShellQuote(folder),
        "rm -f " + ShellQuote(path) + " && truncate -s 40M " + ShellQuote(path),
        "mkfs.vfat -F 32 -s 1 " + ShellQuote(path) + " >/dev/null",
    };
    for (int n = 1; n <= 8; ++n) {
      const std::string photo = folder + "/IMG_000" + std::to_string(n) + ".JPG";
      commands.push_back("convert -size 400x300 -seed " + std::to_string(n) + " plasma: -quality 85 jpg:" +
                         ShellQuote(photo));
      commands.push_back("mcopy" + m + ShellQuote(photo) + " ::/");
    }
    for (int n = 2; n <= 8; n += 2) commands.push_back("mdel" + m + "::/IMG_000" + std::to_string(n) + ".JPG");
    // Forget the FSInfo next-free hint, so that the holes are filled from the first one on.
    commands.push_back("printf '\\377\\377\\377\\377' | dd of=" + ShellQuote(path) +
                       " bs=1 seek=1004 conv=notrunc status=none");
    commands.push_back("convert -size 700x500 -seed 21 plasma: -sampling-factor 4:2:0 -quality 85 jpg:- | "
                       "jpegtran -restart 2 -outfile " + ShellQuote(card.pieces[0]));
    commands.push_back("convert -size 700x500 -seed 22 plasma: -sampling-factor 4:4:4 -quality 85 jpg:" +
                       ShellQuote(card.pieces[1]));
    for (const std::string& photo : card.pieces) commands.push_back("mcopy" + m + ShellQuote(photo) + " ::/");
    commands.push_back("mdel" + m + "::/DSC_0001.JPG ::/DSC_0002.JPG");
    commands.push_back("mkfs.vfat -F 32 -s 1 " + ShellQuote(path) + " >/dev/null");
    for (const std::string& c : commands) {
      if (RunCommand("MTOOLS_SKIP_CHECK=1 " + c) != 0) return false;
    }
    return true;
  });
  return card;
}

}  // namespace palisade::test
