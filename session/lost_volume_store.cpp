/*
 * Writes the report of a lost-volume search to a small text file and reads it back for reuse.
 * KeepLostVolumes and KeptLostVolumes share the file name, the header and the field order, so a
 * change to one needs the other. Reading is all or nothing: the first volume that no longer checks
 * out rejects the whole list, and the caller has to search again. Dropping just one volume would
 * shift the places of those after it, by which callers number them.
 */
#include "session/lost_volume_store.h"

#include <unistd.h>

#include <functional>
#include <sstream>

#include "engine/lost/volume_candidates.h"
#include "platform/error_codes.h"
#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/user_folders.h"

namespace palisade::session {

namespace {

// A kept list is a few lines; anything longer was not written here.
constexpr std::size_t kMostStoreBytes = 1 << 20;
// Compared whole on reading, so changing this text makes files kept under the old one be passed
// over and the search be made again.
constexpr const char* kHeader = "palisade-lost-volumes 1";

// The name is sixteen hex digits of the path's hash, then the pass. Two paths may share a hash,
// which is why the path is also written into the file and compared by KeptLostVolumes.
std::string FileFor(const std::string& drivePath, bool deep) {
  char name[64];
  std::snprintf(name, sizeof(name), "%016zx-%s", std::hash<std::string>{}(drivePath), deep ? "deep" : "fast");
  return LostVolumeStoreFolder() + name;
}

// Fields are read back with >>, which splits at blanks, so a label such as "A b" is written as
// 412062. An empty text becomes "-", since an empty field would be skipped and the next one taken
// for it.
std::string Hex(const std::string& text) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  // Unsigned, so that a byte above 127 does not give a negative index into the digits.
  for (const unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out.empty() ? "-" : out;
}

// Takes exactly what Hex writes: "-" for empty, otherwise pairs of lowercase digits. When it
// returns false, out may hold the part decoded so far.
bool Unhex(const std::string& text, std::string& out) {
  out.clear();
  if (text == "-") return true;
  if (text.size() % 2 != 0) return false;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

}  // namespace

std::string LostVolumeStoreFolder() { return ApplicationDataFolder() + "LostVolumes/"; }

void KeepLostVolumes(const std::string& drivePath, std::uint64_t bytes, bool deep, const lost::SearchReport& report) {
  if (CreateFolderTree(LostVolumeStoreFolder()) != 0) return;
  std::ostringstream out;
  out << kHeader << "\n" << Hex(drivePath) << " " << bytes << " " << report.sectorsRead << " "
      << report.unreadableSectors << "\n";
  for (const lost::LostVolume& v : report.volumes) {
    out << static_cast<int>(v.fileSystem) << " " << v.firstSector << " " << v.sectorCount << " " << v.foundBy << " "
        << v.score << " " << v.overlapRank << " " << Hex(v.label) << "\n";
  }
  const std::string path = FileFor(drivePath, deep);
  const std::string temporary = path + ".new." + std::to_string(::getpid());
  FileHandle file;
  if (OpenFile(temporary, {.access = FileAccess::kWrite, .create = true, .truncate = true}, file) != kErrorSuccess) return;
  const std::string text = out.str();
  const bool written = WriteAll(file.Get(), text.data(), text.size()) == kErrorSuccess;
  // Close stands first so that it runs even after a failed write. The kept list is replaced only
  // when both went well; otherwise the temporary file is removed and the earlier list stays.
  if (file.Close() != kErrorSuccess || !written || RenameReplacing(temporary, path) != kErrorSuccess) {
    (void)RemoveFile(temporary);
  }
}

std::optional<lost::SearchReport> KeptLostVolumes(const std::string& drivePath, std::uint64_t bytes, bool deep,
                                                  DiskReader& reader, std::uint32_t sectorBytes) {
  std::string text;
  if (ReadWholeFile(FileFor(drivePath, deep), text, kMostStoreBytes) != kErrorSuccess) return std::nullopt;
  std::istringstream in(text);
  std::string header, path;
  // Read as a line, since the header itself contains a blank; the fields after it are read with
  // >>.
  std::getline(in, header);
  lost::SearchReport report;
  std::uint64_t keptBytes = 0;
  if (header != kHeader || !(in >> path >> keptBytes >> report.sectorsRead >> report.unreadableSectors)) {
    return std::nullopt;
  }
  std::string keptPath;
  if (!Unhex(path, keptPath) || keptPath != drivePath || keptBytes != bytes) return std::nullopt;
  int fs = 0;
  lost::LostVolume v;
  std::string label;
  while (in >> fs >> v.firstSector >> v.sectorCount >> v.foundBy >> v.score >> v.overlapRank >> label) {
    // The number is checked against the last enumerator before the cast below, so no value beyond
    // it gets into the report.
    if (fs < 0 || fs > static_cast<int>(lost::LostFileSystem::kUnknown) || !Unhex(label, v.label)) return std::nullopt;
    v.fileSystem = static_cast<lost::LostFileSystem>(fs);
    if (v.fileSystem != lost::LostFileSystem::kUnknown) {
      // The drive may have been written since, or be another card in the same reader.
      lost::LostVolume again;
      if (!lost::CheckCandidate(reader, sectorBytes, {v.fileSystem, v.firstSector, v.sectorCount}, again)) {
        return std::nullopt;
      }
      // Which boot sectors hold now decides how the volume is read (a boot sector may have been
      // mended since, or the backup lost).
      constexpr std::uint32_t kBoots = lost::kByBootSector | lost::kByBackupBoot;
      // Takes the two boot bits from the check just made and leaves the other bits as kept. A
      // volume whose first boot sector has gone since is thus read through its backup from now on.
      v.foundBy = (v.foundBy & ~kBoots) | (again.foundBy & kBoots);
    } else if (v.firstSector >= reader.totalSectors || v.sectorCount > reader.totalSectors - v.firstSector) {
      // A volume without a known file system can only be checked for its place. The subtraction
      // avoids an overflowing sum: on 1000 sectors, a start at 900 allows a count of 100 but not
      // 101.
      return std::nullopt;
    }
    report.volumes.push_back(v);
  }
  // The loop also ends at a field that does not parse, such as letters where a number belongs.
  // Text is then left unread and the list is refused.
  if (!in.eof()) return std::nullopt;
  return report;
}

}  // namespace palisade::session
