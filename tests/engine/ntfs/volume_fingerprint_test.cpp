// A saved professional scan of a drive is found by drive number, start and size; the fingerprint
// keeps a card swapped for another one of the same size from reopening the first card's results.

#include "engine/volume_fingerprint.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine_factory.h"
#include "engine/pass/professional_recovery.h"
#include "shell/scan_folder_index.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::RunCommand;
using test::ShellQuote;

std::string FingerprintOf(std::vector<std::uint8_t>& bytes, std::uint64_t firstSector) {
  DiskReader reader;
  EXPECT_EQ(OpenSource(reader, std::make_unique<MemoryByteSource>(bytes)), 0);
  return VolumeFingerprint(reader, firstSector, 512);
}

TEST(VolumeFingerprintTest, ChangesWithTheFirstSectorsAndIsComparedThroughTheScanFolder) {
  std::vector<std::uint8_t> a(64 * 512, 0x11);
  std::vector<std::uint8_t> b = a;
  b[39] = 0x22;  // a FAT volume's serial number lies at byte 39 (FAT12/16) or 67 (FAT32)
  const std::string fa = FingerprintOf(a, 0);
  EXPECT_EQ(fa.size(), 16u);
  EXPECT_EQ(FingerprintOf(a, 0), fa);
  EXPECT_NE(FingerprintOf(b, 0), fa);
  EXPECT_EQ(FingerprintOf(b, 1), FingerprintOf(a, 1));  // the volume's own bytes, from its start
  EXPECT_EQ(FingerprintOf(a, 60), "");                  // cannot read 16 KiB there

  test::TempDir dir;
  EXPECT_TRUE(FingerprintMatches(dir.path(), fa));  // a scan from before fingerprints
  ASSERT_EQ(SaveFingerprint(dir.path(), fa), 0);
  EXPECT_TRUE(FingerprintMatches(dir.path(), fa));
  EXPECT_FALSE(FingerprintMatches(dir.path(), FingerprintOf(b, 0)));
  EXPECT_TRUE(FingerprintMatches(dir.path(), ""));
}

class LoopDevice {
 public:
  ~LoopDevice() { Detach(); }
  bool Attach(const std::string& image) {
    std::string out;
    if (RunCommand("losetup -f --show " + ShellQuote(image), &out) != 0) return false;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    m_device = out;
    return !m_device.empty();
  }
  void Detach() {
    if (!m_device.empty()) (void)RunCommand("losetup -d " + ShellQuote(m_device));
    m_device.clear();
  }
  [[nodiscard]] const std::string& Device() const { return m_device; }

 private:
  std::string m_device;
};

bool IsResuming(const std::unique_ptr<IFileRecoveryParse>& engine) {
  const auto* professional = dynamic_cast<const pass::CProfessionalRecovery*>(engine.get());
  return professional != nullptr && professional->Resuming();
}

// Two cards of the same size, one after the other in the same reader: drive 0 is a link that
// points at the loop device of the card in the reader (other tests may take a freed loop node).
TEST(VolumeFingerprintTest, ASwappedCardStartsANewScanTheSameCardReopensItsOwn) {
  PALISADE_REQUIRE_TOOL("losetup");
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  test::TempDir dir;
  const std::string cardA = dir.File("a.img");
  const std::string cardB = dir.File("b.img");
  for (const std::string& card : {cardA, cardB}) {
    ASSERT_EQ(RunCommand("truncate -s 33M " + ShellQuote(card) + " && mkfs.vfat -F 32 " + ShellQuote(card) + " >/dev/null"), 0);
  }
  LoopDevice loop;
  if (!loop.Attach(cardA)) GTEST_SKIP() << "cannot attach a loop device here (needs root and losetup)";
  const std::string reader = dir.File("card-reader");
  ASSERT_EQ(::symlink(loop.Device().c_str(), reader.c_str()), 0);
  test::ScopedEnv drives("PALISADE_DRIVES", reader);
  const std::uint64_t sectors = (33u << 20) / 512;

  std::unique_ptr<IFileRecoveryParse> first = CreateEngineForDisk(ScanFolderIndex::Instance(), 0, 0, sectors, 1, true);
  ASSERT_NE(first, nullptr);
  first->SetCallbacks(nullptr, nullptr, 100);
  ASSERT_EQ(first->Scan(nullptr), 0);
  first.reset();
  EXPECT_TRUE(IsResuming(CreateEngineForDisk(ScanFolderIndex::Instance(), 0, 0, sectors, 1, true)));

  loop.Detach();
  LoopDevice other;
  ASSERT_TRUE(other.Attach(cardB));
  ASSERT_EQ(::unlink(reader.c_str()), 0);
  ASSERT_EQ(::symlink(other.Device().c_str(), reader.c_str()), 0);
  EXPECT_FALSE(IsResuming(CreateEngineForDisk(ScanFolderIndex::Instance(), 0, 0, sectors, 1, true)));
}

}  // namespace
}  // namespace palisade
