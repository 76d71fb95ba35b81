#pragma once
// A FAT32 card made with mtools, its photos and notes deleted the way a user deletes them, scanned
// by the real fast engine through the session. Shared by the result view and recovery tests.

#include <QColor>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "session/scan_run.h"
#include "session/scan_result.h"
#include "tests/support/test_support.h"

namespace palisade::ui::test {

class QuietScan final : public session::ScanObserver {
 public:
  void OnProgress(const session::ScanProgress&) override {}
};

// A photo that decodes, of about the size given by its pixels.
inline bool WriteJpeg(const std::string& path, int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixelColor(x, y, QColor((x * 7 + color.red()) % 256, (y * 3) % 256, (x ^ y) % 256));
  }
  return image.save(QString::fromStdString(path), "JPEG", 92);
}

class ResultsCard {
 public:
  // The card: DCIM/Holiday Pics/{Beach Day.jpg, Sunset.JPEG} deleted, Notes/Shopping list.txt
  // deleted, a deleted folder "Old Stuff" with "Old letter.txt", and a README (no dot) deleted.
  bool Make() {
    using palisade::test::RunCommand;
    using palisade::test::ShellQuote;
    image = dir.File("card.img");
    const std::string m = " -i " + ShellQuote(image) + " ";
    if (!WriteJpeg(dir.File("beach.jpg"), 400, 300, QColor(10, 20, 30)) ||
        !WriteJpeg(dir.File("sunset.jpg"), 120, 90, QColor(200, 100, 0))) {
      return false;
    }
    for (const std::string& c : std::vector<std::string>{
             "truncate -s 40M " + ShellQuote(image), "mkfs.vfat -F 32 -n CARD " + ShellQuote(image) + " >/dev/null",
             "printf 'milk\\neggs\\nbread\\n' > " + ShellQuote(dir.File("list.txt")),
             "printf 'Dear friend,\\n' > " + ShellQuote(dir.File("letter.txt")),
             "printf 'read me first\\n' > " + ShellQuote(dir.File("readme")),
             "mmd" + m + "::/DCIM '::/DCIM/Holiday Pics' ::/Notes '::/Old Stuff'",
             "mcopy" + m + ShellQuote(dir.File("beach.jpg")) + " '::/DCIM/Holiday Pics/Beach Day.jpg'",
             "mcopy" + m + ShellQuote(dir.File("sunset.jpg")) + " '::/DCIM/Holiday Pics/Sunset.JPEG'",
             "mcopy" + m + ShellQuote(dir.File("list.txt")) + " '::/Notes/Shopping list.txt'",
             "mcopy" + m + ShellQuote(dir.File("letter.txt")) + " '::/Old Stuff/Old letter.txt'",
             "mcopy" + m + ShellQuote(dir.File("readme")) + " ::/README",
             "mdel" + m + "'::/DCIM/Holiday Pics/Beach Day.jpg' '::/DCIM/Holiday Pics/Sunset.JPEG'",
             "mdel" + m + "'::/Notes/Shopping list.txt' ::/README", "mdeltree" + m + "'::/Old Stuff'"}) {
      if (RunCommand(c) != 0) return false;
    }
    if (!session::ResolveImageSource(image, std::nullopt, source).empty()) return false;
    return Scan();
  }

  bool Scan() {
    std::string error;
    std::unique_ptr<session::ScanRun> run = session::ScanRun::Open(source, session::ScanMode::kFast, error);
    if (run == nullptr) return false;
    QuietScan quiet;
    if (run->Run(quiet).end != session::ScanEnd::kFinished) return false;
    result = run->TakeResult();
    return result != nullptr;
  }

  // palisade-cli over the same card, with the same data folder.
  [[nodiscard]] std::string Cli(const std::string& args) const {
    return palisade::test::ShellQuote(PALISADE_CLI_PATH) + " " + args;
  }

  palisade::test::TempDir dir;
  std::string image;
  session::Source source;
  std::unique_ptr<session::ScanResult> result;
};

}  // namespace palisade::ui::test
