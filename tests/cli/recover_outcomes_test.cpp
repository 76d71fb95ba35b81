// What recover leaves behind, checked from outside as a user or a script would: each file's
// outcome (recovered, damaged, failed) and the exit code, the original times on files and
// folders, and report.xml, read back with python's XML parser and its SHA-256 values checked
// against the copies.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::ReadFileBytes;
using test::RunCommand;
using test::ShellQuote;

// Seconds since 1970 of a UTC calendar time.
std::int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<std::int64_t>(::timegm(&t));
}

std::int64_t ModifiedAt(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtime) : -1;
}

class RecoverOutcomesTest : public ::testing::Test {
 protected:
  std::string Cli(const std::string& args) {
    return "XDG_DATA_HOME=" + ShellQuote(m_dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH) + " " + args +
           " 2>&1";
  }

  // A FAT32 card, every file deleted: "Photos/Sunset beach.jpg" intact, "Photos/Broken clip.avi"
  // whose first cluster was zeroed after the deletion (a picture would be left out of the result
  // as overwritten; a video is listed and copied), and the folder "Letters" with
  // "To Anna.txt". Times are set before copying, in UTC (FAT keeps them as written).
  std::string MakeCard() {
    const std::string image = m_dir.File("card.img");
    const std::string m = " -i " + ShellQuote(image) + " ";
    const std::string jpeg = "printf '\\377\\330\\377\\340\\000\\020JFIF\\000' > ";
    const std::string broken = m_dir.File("broken.avi");
    const std::string commands[] = {
        "truncate -s 40M " + ShellQuote(image), "mkfs.vfat -F 32 " + ShellQuote(image) + " >/dev/null",
        jpeg + ShellQuote(m_dir.File("sunset.jpg")) + " && head -c 20000 /dev/urandom >> " + ShellQuote(m_dir.File("sunset.jpg")),
        "printf 'RIFF\\000\\000\\000\\000AVI LIST' > " + ShellQuote(broken) + " && head -c 6000 /dev/urandom >> " +
            ShellQuote(broken),
        "head -c 5000 /dev/urandom > " + ShellQuote(m_dir.File("anna.txt")),
        "TZ=UTC touch -d '2019-06-15 10:20:30' " + ShellQuote(m_dir.File("sunset.jpg")),
        "TZ=UTC touch -d '2018-01-02 03:04:06' " + ShellQuote(m_dir.File("anna.txt")),
        "TZ=UTC mmd" + m + "::/Photos ::/Letters",
        "TZ=UTC mcopy -m" + m + ShellQuote(m_dir.File("sunset.jpg")) + " '::/Photos/Sunset beach.jpg'",
        "TZ=UTC mcopy -m" + m + ShellQuote(broken) + " '::/Photos/Broken clip.avi'",
        "TZ=UTC mcopy -m" + m + ShellQuote(m_dir.File("anna.txt")) + " '::/Letters/To Anna.txt'",
        "mdel" + m + "'::/Photos/Sunset beach.jpg' '::/Photos/Broken clip.avi'", "mdeltree" + m + "::/Letters",
    };
    for (const std::string& c : commands) EXPECT_EQ(RunCommand(c), 0) << c;
    // The broken picture's first cluster (512 bytes here) now holds zeros.
    std::vector<std::uint8_t> bytes = ReadFileBytes(image);
    const std::vector<std::uint8_t> start = ReadFileBytes(broken);
    const auto at = std::search(bytes.begin(), bytes.end(), start.begin(), start.begin() + 64);
    EXPECT_NE(at, bytes.end());
    if (at != bytes.end()) std::fill(at, at + 512, 0);
    EXPECT_TRUE(test::WriteFileBytes(image, bytes));
    return image;
  }

  test::TempDir m_dir;
};

TEST_F(RecoverOutcomesTest, DamagedFilesAreKeptAndNamedTimesAreKeptAndTheReportHoldsTheHashes) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("python3");
  const std::string image = MakeCard();
  const std::string to = m_dir.File("out");
  std::string out;
  // A damaged file makes the exit code 1, and is kept.
  EXPECT_EQ(RunCommand(Cli("recover --json " + ShellQuote(image) + " --all --keep-folders --to " + ShellQuote(to)), &out), 1);
  EXPECT_NE(out.find("\"recovered\":2,\"damaged\":1,\"failed\":0"), std::string::npos) << out;
  EXPECT_NE(out.find("\"source_path\":\"Photos/Broken clip.avi\",\"path\":\"" + to + "/Photos/Broken clip.avi\","
                     "\"status\":\"damaged\""),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadFileBytes(to + "/Photos/Sunset beach.jpg"), ReadFileBytes(m_dir.File("sunset.jpg")));
  EXPECT_EQ(ReadFileBytes(to + "/Photos/Broken clip.avi").size(), ReadFileBytes(m_dir.File("broken.avi")).size());

  // The times the card's entries hold.
  EXPECT_EQ(ModifiedAt(to + "/Photos/Sunset beach.jpg"), Utc(2019, 6, 15, 10, 20, 30));
  EXPECT_EQ(ModifiedAt(to + "/Letters/To Anna.txt"), Utc(2018, 1, 2, 3, 4, 6));
  // A folder's time is set after its contents were written: it is the entry's, not the copy's.
  ASSERT_EQ(RunCommand(Cli("ls --json " + ShellQuote(image)), &out), 0) << out;
  const std::string key = "\"name\":\"Letters\"";
  const std::size_t letters = out.find(key);
  ASSERT_NE(letters, std::string::npos) << out;
  const std::size_t modified = out.find("\"modified\":\"", letters) + 12;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + modified, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << out;
  EXPECT_EQ(ModifiedAt(to + "/Letters"), Utc(y, mo, d, h, mi, s));

  // The report parses as XML; every file has its outcome, and each hash is that of its copy.
  const std::string check =
      "import hashlib, sys, xml.etree.ElementTree as ET\n"
      "ns = {'d': 'http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML'}\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "seen = []\n"
      "for f in root.findall('d:fileobject', ns):\n"
      "    name = f.find('d:filename', ns).text\n"
      "    outcome = f.find('d:outcome', ns).text\n"
      "    digest = f.find('d:hashdigest', ns).text\n"
      "    copy = f.find('d:recovered_to', ns).text\n"
      "    assert hashlib.sha256(open(copy, 'rb').read()).hexdigest() == digest, name\n"
      "    assert int(f.find('d:filesize', ns).text) > 0, name\n"
      "    seen.append(name + '=' + outcome)\n"
      "print(' '.join(sorted(seen)))\n";
  ASSERT_TRUE(test::WriteFileBytes(m_dir.File("check.py"), std::vector<std::uint8_t>(check.begin(), check.end())));
  ASSERT_EQ(RunCommand("python3 " + ShellQuote(m_dir.File("check.py")) + " " + ShellQuote(to + "/report.xml") + " 2>&1", &out),
            0)
      << out;
  EXPECT_EQ(out, "Letters/To Anna.txt=recovered Photos/Broken clip.avi=damaged Photos/Sunset beach.jpg=recovered\n");

  // The summary line, and --no-report.
  const std::string again = m_dir.File("again");
  EXPECT_EQ(RunCommand(Cli("recover " + ShellQuote(image) + " Photos --no-report --to " + ShellQuote(again)), &out), 1);
  // A chosen folder keeps its own name at the top of the destination.
  EXPECT_NE(out.find("damaged: " + again + "/Photos/Broken clip.avi: "), std::string::npos) << out;
  EXPECT_NE(out.find("1 recovered, 1 damaged, 0 failed, into " + again), std::string::npos) << out;
  struct stat st {};
  EXPECT_NE(::stat((again + "/report.xml").c_str(), &st), 0);
  // All recovered: exit code 0.
  EXPECT_EQ(RunCommand(Cli("recover " + ShellQuote(image) + " letters --to " + ShellQuote(again)), &out), 0) << out;
  EXPECT_NE(out.find("1 recovered, 0 damaged, 0 failed"), std::string::npos) << out;
}

// One file kept in its folders: the folders the job makes take their entries' times (after the
// file was written into them), a folder the destination already had keeps its own.
TEST_F(RecoverOutcomesTest, ASingleFileInItsFoldersGivesTheFoldersItMadeTheirTimes) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = MakeCard();
  // Photos' entry is dated 2015-03-04 05:06:08, far from the day the test runs.
  std::vector<std::uint8_t> bytes = ReadFileBytes(image);
  const std::string entry = std::string("PHOTOS     ") + '\x10';
  const auto at = std::search(bytes.begin(), bytes.end(), entry.begin(), entry.end());
  ASSERT_NE(at, bytes.end());
  const std::uint16_t time = (5 << 11) | (6 << 5) | (8 / 2);
  const std::uint16_t date = ((2015 - 1980) << 9) | (3 << 5) | 4;
  const std::size_t e = static_cast<std::size_t>(at - bytes.begin());
  for (const std::size_t field : {std::size_t{18}, std::size_t{24}}) {
    bytes[e + field] = static_cast<std::uint8_t>(date);
    bytes[e + field + 1] = static_cast<std::uint8_t>(date >> 8);
  }
  bytes[e + 22] = static_cast<std::uint8_t>(time);
  bytes[e + 23] = static_cast<std::uint8_t>(time >> 8);
  ASSERT_TRUE(test::WriteFileBytes(image, bytes));

  std::string out;
  const std::string to = m_dir.File("out");
  ASSERT_EQ(RunCommand(Cli("recover " + ShellQuote(image) + " 'Photos/Sunset beach.jpg' --keep-folders --to " + ShellQuote(to)),
                       &out),
            0)
      << out;
  EXPECT_EQ(ModifiedAt(to + "/Photos/Sunset beach.jpg"), Utc(2019, 6, 15, 10, 20, 30));
  EXPECT_EQ(ModifiedAt(to + "/Photos"), Utc(2015, 3, 4, 5, 6, 8));

  // Into a destination that has a Photos folder of its own: that folder is left as it is.
  const std::string mine = m_dir.File("mine");
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(mine + "/Photos")), 0);
  ASSERT_EQ(RunCommand(Cli("recover " + ShellQuote(image) + " 'Photos/Sunset beach.jpg' --keep-folders --to " + ShellQuote(mine)),
                       &out),
            0)
      << out;
  EXPECT_EQ(ModifiedAt(mine + "/Photos/Sunset beach.jpg"), Utc(2019, 6, 15, 10, 20, 30));
  EXPECT_GT(ModifiedAt(mine + "/Photos"), Utc(2020, 1, 1, 0, 0, 0));
}

// A card formatted twice over (FAT32, then FAT16 with other clusters), as a camera and then a
// computer would, and one picture left only for the carver: every picture the scan finds is copied
// once by recover --all, the counts of scan, types and recover agree, each original comes back
// byte for byte, and the files found by name are copied before the carved one.
TEST_F(RecoverOutcomesTest, AReformattedCardGivesEachFoundFileBackOnce) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("python3");
  const std::string image = m_dir.File("card.img");
  const std::string src = m_dir.File("src");
  const std::string make =
      "import os, random\n"
      "random.seed(3)\n"
      "os.makedirs(os.sys.argv[1], exist_ok=True)\n"
      "for i in range(41):\n"
      "    body = bytes(random.getrandbits(8) for _ in range(random.randint(3000, 30000))).replace(b'\\xff', b'\\xfe')\n"
      "    open(os.path.join(os.sys.argv[1], 'IMG_%04d.JPG' % i), 'wb').write(b'\\xff\\xd8\\xff\\xe0\\x00\\x10JFIF\\x00' + body + b'\\xff\\xd9')\n";
  // IMG_0040.JPG goes onto the card without any entry, in free space after the formats: only the
  // carver finds it.
  const std::string loose = ShellQuote(src + "/IMG_0040.JPG");
  ASSERT_TRUE(test::WriteFileBytes(m_dir.File("make.py"), std::vector<std::uint8_t>(make.begin(), make.end())));
  const std::string m = " -i " + ShellQuote(image) + " ";
  for (const std::string& c : {"python3 " + ShellQuote(m_dir.File("make.py")) + " " + ShellQuote(src),
                               "truncate -s 64M " + ShellQuote(image), "mkfs.vfat -F 32 " + ShellQuote(image) + " >/dev/null",
                               "mmd" + m + "::/DCIM ::/DCIM/100CANON",
                               "mcopy" + m + ShellQuote(src) + "/IMG_00[0-3]*.JPG ::/DCIM/100CANON/",
                               "mkfs.vfat -F 32 -s 4 " + ShellQuote(image) + " >/dev/null",
                               "mkfs.vfat -F 16 -s 16 " + ShellQuote(image) + " >/dev/null",
                               "dd if=" + loose + " of=" + ShellQuote(image) + " bs=512 seek=81920 conv=notrunc status=none"}) {
    ASSERT_EQ(RunCommand(c), 0) << c;
  }
  std::string out;
  ASSERT_EQ(RunCommand(Cli("scan --json --quiet " + ShellQuote(image)), &out), 0) << out;
  unsigned found = 0;
  const std::size_t at = out.find("\"files\":");
  ASSERT_NE(at, std::string::npos) << out;
  ASSERT_EQ(std::sscanf(out.c_str() + at, "\"files\":%u", &found), 1) << out;
  EXPECT_GE(found, 41u) << out;
  ASSERT_EQ(RunCommand(Cli("types " + ShellQuote(image)), &out), 0) << out;
  EXPECT_NE(out.find("\n" + std::to_string(found) + " files\n"), std::string::npos) << out;
  const std::string to = m_dir.File("out");
  ASSERT_EQ(RunCommand(Cli("recover " + ShellQuote(image) + " --all --keep-folders --no-report --to " + ShellQuote(to)), &out), 0)
      << out;
  EXPECT_NE(out.find(std::to_string(found) + " recovered, 0 damaged, 0 failed"), std::string::npos) << out;
  const std::string compare =
      "import hashlib, os, sys\n"
      "digest = lambda p: hashlib.sha256(open(p, 'rb').read()).hexdigest()\n"
      "src = {digest(os.path.join(sys.argv[1], f)) for f in os.listdir(sys.argv[1])}\n"
      "out = [digest(os.path.join(r, f)) for r, _, fs in os.walk(sys.argv[2]) for f in fs]\n"
      "print(len(out), len(set(out)), len(src & set(out)))\n";
  ASSERT_TRUE(test::WriteFileBytes(m_dir.File("compare.py"), std::vector<std::uint8_t>(compare.begin(), compare.end())));
  ASSERT_EQ(RunCommand("python3 " + ShellQuote(m_dir.File("compare.py")) + " " + ShellQuote(src) + " " + ShellQuote(to), &out), 0);
  // Files written, distinct contents among them, originals back byte-exact.
  EXPECT_EQ(out, std::to_string(found) + " " + std::to_string(found) + " 41\n");
  // Files found by name are copied before carved ones (named "<sector>.jpg" in the root).
  ASSERT_EQ(RunCommand(Cli("recover --json " + ShellQuote(image) + " --all --keep-folders --no-report --to " +
                           ShellQuote(m_dir.File("again"))),
                       &out),
            0)
      << out;
  bool carvedSeen = false;
  for (std::size_t at = out.find("\"source_path\":\""); at != std::string::npos; at = out.find("\"source_path\":\"", at + 1)) {
    const std::string path = out.substr(at + 15, out.find('"', at + 15) - at - 15);
    const bool carved = path.find('/') == std::string::npos && std::isdigit(static_cast<unsigned char>(path[0])) != 0;
    EXPECT_FALSE(carvedSeen && !carved) << path << " came after a carved file";
    carvedSeen = carvedSeen || carved;
  }
  EXPECT_TRUE(carvedSeen) << "the card was to hold carved files too\n" << out;
}

// A card whose FAT32 volume (small clusters, a volume label first in its root) was re-formatted
// FAT16: DCIM, found in the old root, is listed at the root, so every file of the type lists is in
// the folder tree too, DCIM/100CANON with the files of its first cluster among them.
TEST_F(RecoverOutcomesTest, AReformattedCardsOldRootFoldersAreInTheTree) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("python3");
  const std::string image = m_dir.File("card.img");
  const std::string card = ShellQuote(image);
  const std::string m = " -i " + card + " ";
  const std::string src = m_dir.File("src");
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(src)), 0);
  for (int i = 1; i <= 40; ++i) {
    const std::string file = ShellQuote(src + "/IMG_" + std::to_string(1000 + i) + ".JPG");
    ASSERT_EQ(RunCommand("printf '\\377\\330\\377\\340\\000\\020JFIF\\000' > " + file + " && head -c " +
                         std::to_string(i * 1500) + " /dev/urandom | tr -d '\\377' >> " + file +
                         " && printf '\\377\\331' >> " + file),
              0);
  }
  for (const std::string& c : {"truncate -s 40M " + card, "mkfs.vfat -F 32 -s 1 -n CAMERA " + card + " >/dev/null 2>&1",
                               "mmd" + m + "::/DCIM ::/DCIM/100CANON",
                               "mcopy" + m + ShellQuote(src) + "/IMG_*.JPG ::/DCIM/100CANON/",
                               "mkfs.vfat -F 16 -s 16 -n CARD " + card + " >/dev/null"}) {
    ASSERT_EQ(RunCommand(c), 0) << c;
  }
  std::string out;
  ASSERT_EQ(RunCommand(Cli("scan --quiet " + card), &out), 0) << out;
  EXPECT_NE(out.find("scan finished: 40 files found"), std::string::npos) << out;
  const std::string script =
      "import json, subprocess, sys\n"
      "cli, image = sys.argv[1], sys.argv[2]\n"
      "def run(*a): return json.loads(subprocess.run([cli, *a], capture_output=True, text=True).stdout)\n"
      "tree, folders = set(), ['']\n"
      "while folders:\n"
      "    folder = folders.pop()\n"
      "    for e in run('ls', '--json', image, *([folder] if folder else []))['entries']:\n"
      "        (folders.append(e['path']) if e['folder'] else tree.add(e['path']))\n"
      "types = {f['path'] for f in run('types', '--json', image)['files']}\n"
      "print(len(tree), len(types), len(types - tree), sum(p.startswith('DCIM/100CANON/') for p in tree) >= 14)\n";
  ASSERT_TRUE(test::WriteFileBytes(m_dir.File("walk.py"), std::vector<std::uint8_t>(script.begin(), script.end())));
  ASSERT_EQ(RunCommand("XDG_DATA_HOME=" + ShellQuote(m_dir.File("data")) + " python3 " + ShellQuote(m_dir.File("walk.py")) +
                           " " + ShellQuote(PALISADE_CLI_PATH) + " " + card,
                       &out),
            0)
      << out;
  // In the tree, in the type lists, in the type lists but not the tree; DCIM/100CANON holds at
  // least the 14 files of its first cluster (the later clusters, found apart, are lost folders).
  EXPECT_EQ(out, "40 40 0 True\n");
}

// The count the progress shows is the count the scan ends with, never more while it runs (the
// folders and the carved copy of the picture, which the result folds away, are not counted), and
// the reopened scan says it was reopened instead of asking whether to go on with it.
TEST_F(RecoverOutcomesTest, TheRunningCountAndTheSummaryAgree) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = MakeCard();
  std::string out;
  ASSERT_EQ(RunCommand(Cli("scan " + ShellQuote(image)), &out), 0) << out;
  const std::size_t summary = out.find("scan finished: ");
  ASSERT_NE(summary, std::string::npos) << out;
  unsigned found = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + summary, "scan finished: %u", &found), 1) << out;
  EXPECT_EQ(found, 3u) << out;
  for (std::size_t at = out.find(" files"); at < summary; at = out.find(" files", at + 1)) {
    const std::size_t digits = out.find_last_not_of("0123456789", at - 1) + 1;
    EXPECT_LE(std::stoul(out.substr(digits, at - digits)), found) << out.substr(0, summary);
  }
  const std::size_t last = out.rfind("100%");
  ASSERT_NE(last, std::string::npos) << out;
  EXPECT_EQ(out.find("100%"), last) << "one closing line, not two:\n" << out;
  const std::string line = out.substr(last, out.find('\n', last) - last);
  EXPECT_NE(line.find("  " + std::to_string(found) + " files"), std::string::npos) << out;
  EXPECT_EQ(line.find(" left"), std::string::npos) << "a finished scan has no time left to show: " << line;
  ASSERT_EQ(RunCommand(Cli("scan " + ShellQuote(image) + " </dev/null"), &out), 0) << out;
  EXPECT_NE(out.find("Reopening the finished professional scan"), std::string::npos) << out;
  EXPECT_NE(out.find("scan reopened (it had finished before): " + std::to_string(found) + " files found"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("continue"), std::string::npos) << out;
}

// A FIFO named as the image would block every read: it is refused at once.
TEST_F(RecoverOutcomesTest, AFifoIsNoImage) {
  const std::string fifo = m_dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& command : std::vector<std::string>{"probe", "scan", "ls", "recover --all --to " + ShellQuote(m_dir.File("o"))}) {
    SCOPED_TRACE(command);
    std::string out;
    const std::size_t space = command.find(' ');
    const std::string args = space == std::string::npos ? command + " " + ShellQuote(fifo)
                                                         : command.substr(0, space) + " " + ShellQuote(fifo) + command.substr(space);
    EXPECT_NE(RunCommand("timeout 10 env " + Cli(args), &out), 0);
    EXPECT_NE(out.find("not a regular file or block device"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace palisade
