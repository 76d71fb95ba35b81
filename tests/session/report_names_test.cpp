// report.xml stays XML whatever the names and paths hold: each report is read back with python's
// XML parser, and every name must come back whole, in the report's marked form where XML cannot
// hold a character (nothing dropped, nothing turned into something else).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "session/dfxml_report.h"
#include "session/recovery_job.h"
#include "session/scan_run.h"
#include "session/source.h"
#include "tests/support/test_support.h"

namespace palisade::session {
namespace {

using test::RunCommand;
using test::ShellQuote;

// The (tag, text) pairs of the report as python's parser reads them; empty when it fails.
std::vector<std::pair<std::string, std::string>> ParsedTexts(const std::string& report, std::string* error) {
  std::string output;
  const int rc = RunCommand("python3 " + ShellQuote(test::SourceDir() + "/tests/session/report_texts.py") + " " +
                                ShellQuote(report) + " 2>&1",
                            &output);
  std::vector<std::pair<std::string, std::string>> texts;
  if (rc != 0) {
    *error = output;
    return texts;
  }
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end - at);
    at = end == std::string::npos ? output.size() : end + 1;
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string text;
    for (std::size_t i = space + 1; i + 1 < line.size(); i += 2)
      text.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
    texts.emplace_back(line.substr(0, space), text);
  }
  return texts;
}

struct Hostile {
  const char* what;
  std::string raw;     // the name as the engine gives it
  std::string marked;  // what a reader of the report gets
};

const std::vector<Hostile>& HostileNames() {
  static const std::vector<Hostile> names = {
      {"U+FFFE", "a\xEF\xBF\xBE" "b", "a\\u{FFFE}b"},
      {"U+FFFF", "\xEF\xBF\xBF", "\\u{FFFF}"},
      {"a lone surrogate", "x\xED\xA0\x80y", "x\\u{D800}y"},
      {"a surrogate pair as two halves", "\xED\xA0\xBD\xED\xB8\x80", "\\u{D83D}\\u{DE00}"},
      {"C0 controls and DEL", std::string("\x01\x1F\x7F", 3) + std::string(1, '\0') + "z", "\\u{0001}\\u{001F}\\u{007F}\\u{0000}z"},
      {"a stray continuation byte", "\x80" "a", "\\x{80}a"},
      {"a cut sequence", "ab\xE6\x97", "ab\\x{E6}\\x{97}"},
      {"an overlong slash", "\xC0\xAF", "\\x{C0}\\x{AF}"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\x{F4}\\x{90}\\x{80}\\x{80}"},
      {"Latin-1 bytes", "caf\xE9.txt", "caf\\x{E9}.txt"},
      {"a carriage return", "line\r\nnext\ttab", "line\r\nnext\ttab"},
      {"markup", "<a href=\"x\">&amp;</a>", "<a href=\"x\">&amp;</a>"},
      {"a backslash that reads as a mark", "C:\\u{41}\\x{42}\\dir", "C:\\x{5C}u{41}\\x{5C}x{42}\\dir"},
      {"valid text beyond ASCII", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
  };
  return names;
}

TEST(ReportNames, EveryHostileNameAndPathIsReadBackInItsMarkedForm) {
  test::TempDir dir;
  // The destination folder's own name is not UTF-8 either.
  const std::string destination = dir.File("out\xFF\x01");
  ASSERT_EQ(RunCommand("mkdir " + ShellQuote(destination)), 0);
  ReportHeader header;
  header.sourceName = "/images/card\xEF\xBF\xBE\xC3.img";
  header.destination = destination;
  header.startedAt = "2027-01-04T12:00:00Z";
  DfxmlWriter writer;
  ASSERT_EQ(writer.Begin(destination, header), 0);
  for (const Hostile& h : HostileNames()) {
    FileOutcome o;
    o.sourcePath = "DCIM/" + h.raw;
    o.destinationPath = destination + "/" + h.raw;
    o.status = FileStatus::kRecovered;
    o.reason = h.raw;
    writer.Add(o);
  }
  std::string path;
  ASSERT_EQ(writer.Finish(path), 0);
  std::string error;
  const auto texts = ParsedTexts(path, &error);
  ASSERT_FALSE(texts.empty()) << "python's parser refused the report: " << error;
  ASSERT_EQ(texts.size(), 1 + 2 * HostileNames().size());
  EXPECT_EQ(texts[0].second, "/images/card\\u{FFFE}\\x{C3}.img");
  for (std::size_t i = 0; i < HostileNames().size(); ++i) {
    const Hostile& h = HostileNames()[i];
    SCOPED_TRACE(h.what);
    EXPECT_EQ(texts[1 + 2 * i], std::make_pair(std::string("filename"), "DCIM/" + h.marked));
    EXPECT_EQ(texts[2 + 2 * i].second, dir.path() + "/out\\x{FF}\\u{0001}/" + h.marked);
  }
}

class QuietScan final : public ScanObserver {
 public:
  void OnProgress(const ScanProgress&) override {}
};
class QuietCopy final : public RecoveryObserver {
 public:
  void OnProgress(const RecoveryProgress&) override {}
  void OnFileDone(const FileOutcome&) override {}
};

// Names the file systems themselves hold, deleted and recovered through the fast scan.
struct FileSystemCase {
  const char* what;
  // Builds the image; "" when it was built, else why it cannot be here (the case is skipped).
  std::string (*build)(const test::TempDir& dir, const std::string& image);
  std::vector<std::string> marked;  // the names as the report's reader gets them
};

// FAT32: long names whose first UTF-16 unit is patched in the image to what no tool would write.
std::string BuildFat(const test::TempDir& dir, const std::string& image) {
  const std::string m = " -i " + ShellQuote(image) + " ";
  std::string commands = "set -e; truncate -s 40M " + ShellQuote(image) + "; mkfs.vfat -F 32 " + ShellQuote(image) +
                         " >/dev/null; echo hi > " + ShellQuote(dir.File("s")) + ";";
  // All copied before any is deleted, so that no name takes the entries of another.
  for (int n = 1; n <= 5; ++n) commands += " mcopy" + m + ShellQuote(dir.File("s")) + " ::/Xfa0" + std::to_string(n) + "-name.txt;";
  for (int n = 1; n <= 5; ++n) commands += " mdel" + m + "::/XFA0" + std::to_string(n) + "-~1.TXT;";
  if (RunCommand(commands) != 0) return "mkfs.vfat or mtools failed";
  std::vector<std::uint8_t> bytes = test::ReadFileBytes(image);
  const char16_t codes[] = {0xFFFE, 0xFFFF, 0xD800, 0x0001, 0x000D};
  for (int n = 1; n <= 5; ++n) {
    const std::string prefix = "Xfa0" + std::to_string(n);
    std::vector<std::uint8_t> unit16;
    for (const char c : prefix) unit16.insert(unit16.end(), {static_cast<std::uint8_t>(c), 0});
    const auto at = std::search(bytes.begin(), bytes.end(), unit16.begin(), unit16.end());
    if (at == bytes.end()) return "the long name was not found in the image";
    at[0] = static_cast<std::uint8_t>(codes[n - 1] & 0xFF);
    at[1] = static_cast<std::uint8_t>(codes[n - 1] >> 8);
  }
  return test::WriteFileBytes(image, bytes) ? "" : "cannot write the image";
}

// Creates each name in a folder the file system is mounted on, then deletes it.
std::string WriteThroughMount(const test::TempDir& dir, const std::string& mountCommand, const std::vector<std::string>& names) {
  const std::string mount = dir.File("mnt");
  if (RunCommand("mkdir -p " + ShellQuote(mount) + " && " + mountCommand + " " + ShellQuote(mount) + " >/dev/null 2>&1") != 0)
    return "cannot mount here (FUSE)";
  bool ok = true;
  for (const std::string& name : names) ok = ok && RunCommand("echo hi > " + ShellQuote(mount + "/" + name)) == 0;
  ok = ok && RunCommand("rm -f " + ShellQuote(mount) + "/*.txt") == 0;
  ok = RunCommand("umount " + ShellQuote(mount)) == 0 && ok;
  return ok ? "" : "cannot write the names through the mount";
}

std::string BuildNtfs(const test::TempDir& dir, const std::string& image) {
  if (RunCommand("truncate -s 16M " + ShellQuote(image) + " && mkntfs -qFf " + ShellQuote(image) + " >/dev/null 2>&1") != 0)
    return "mkntfs failed";
  return WriteThroughMount(dir, "ntfs-3g " + ShellQuote(image),
                           {"a\xEF\xBF\xBE" "b.txt", "c\xEF\xBF\xBF" "d.txt", "cr\rx.txt", "ctl\x01x.txt", "q\\u{41}.txt"});
}

std::string BuildExfat(const test::TempDir& dir, const std::string& image) {
  if (RunCommand("truncate -s 16M " + ShellQuote(image) + " && mkfs.exfat " + ShellQuote(image) + " >/dev/null 2>&1") != 0)
    return "mkfs.exfat failed";
  // exfat-fuse wants a block device: a loop device over the image.
  std::string loop;
  if (RunCommand("losetup -f --show " + ShellQuote(image) + " 2>/dev/null", &loop) != 0 || loop.empty())
    return "no loop device here";
  while (!loop.empty() && loop.back() == '\n') loop.pop_back();
  const std::string why =
      WriteThroughMount(dir, "mount.exfat-fuse " + ShellQuote(loop), {"a\xEF\xBF\xBE" "b.txt", "c\xEF\xBF\xBF" "d.txt"});
  RunCommand("losetup -d " + ShellQuote(loop));
  return why;
}

TEST(ReportNames, HostileNamesOnRealFileSystemsGiveReportsThatParse) {
  const FileSystemCase cases[] = {
      {"FAT32", BuildFat,
       // A lone surrogate is decoded to U+FFFD with the rest of the name.
       {"\\u{FFFE}fa01-name.txt", "\\u{FFFF}fa02-name.txt", "\xEF\xBF\xBD" "fa03-name.txt", "\\u{0001}fa04-name.txt",
        "\rfa05-name.txt"}},
      {"NTFS", BuildNtfs, {"a\\u{FFFE}b.txt", "c\\u{FFFF}d.txt", "cr\rx.txt", "ctl\\u{0001}x.txt", "q\\x{5C}u{41}.txt"}},
      {"exFAT", BuildExfat, {"a\\u{FFFE}b.txt", "c\\u{FFFF}d.txt"}},
  };
  for (const FileSystemCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string image = dir.File("card.img");
    if (const std::string why = c.build(dir, image); !why.empty()) {
      std::printf("[ SKIPPED  ] %s: %s\n", c.what, why.c_str());
      continue;
    }
    Source source;
    ASSERT_EQ(ResolveImageSource(image, std::nullopt, source), "");
    std::string error;
    std::unique_ptr<ScanRun> run = ScanRun::Open(source, ScanMode::kFast, error);
    ASSERT_NE(run, nullptr) << error;
    QuietScan quiet;
    ASSERT_EQ(run->Run(quiet).end, ScanEnd::kFinished);
    std::unique_ptr<ScanResult> result = run->TakeResult();
    RecoveryOptions options;
    options.destination = dir.File("out");
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(options.destination)), 0);
    RecoveryJob job(*result, Everything{}, options);
    QuietCopy copy;
    const RecoverySummary summary = job.Run(copy);
    const auto texts = ParsedTexts(summary.reportPath, &error);
    ASSERT_FALSE(texts.empty()) << "python's parser refused the report: " << error;
    for (const std::string& name : c.marked) {
      const bool found = std::any_of(texts.begin(), texts.end(), [&](const auto& t) {
        return t.first == "filename" && (t.second == name || t.second.ends_with("/" + name));
      });
      EXPECT_TRUE(found) << name;
    }
  }
}

}  // namespace
}  // namespace palisade::session
