/*
 * Hashes the first sectors of a volume into 16 hex digits and keeps them as one line in the scan
 * folder, to be compared later. An empty fingerprint means none could be made: it is not saved,
 * and it matches whatever was saved.
 */
#include "engine/volume_fingerprint.h"

#include <cstdio>
#include <vector>

#include "platform/error_codes.h"
#include "platform/file_io.h"

namespace palisade {

namespace {

constexpr std::uint32_t kFingerprintBytes = 16384;
// The saved fingerprint is one line of 16 hex digits.
constexpr std::size_t kFingerprintFileBytes = 4096;

std::string FolderFile(const std::string& scanFolder) {
  std::string path = scanFolder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + kFingerprintFileName;
}

}  // namespace

std::string VolumeFingerprint(DiskReader& reader, std::uint64_t firstSector, std::uint32_t bytesPerSector) {
  if (bytesPerSector == 0 || !reader.IsOpen()) return {};
  // 512-byte sectors give 32 and 4096-byte ones give 4; a sector larger than 16 KiB would give 0,
  // so at least one is read.
  const std::uint32_t count = std::max<std::uint32_t>(1, kFingerprintBytes / bytesPerSector);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * bytesPerSector);
  std::uint32_t got = 0;
  if (ReadSectors(reader, firstSector, count, bytesPerSector, bytes.data(), got) != kErrorSuccess || got != count) {
    return {};
  }
  // FNV-1a, 64 bits: a fingerprint against mix-ups, not against forgery.
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (std::uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001B3ull;
  }
  // 16 digits and the terminator; the zero padding keeps the length fixed.
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

bool FingerprintMatches(const std::string& scanFolder, const std::string& fingerprint) {
  std::string saved;
  // Any failure to read the saved file counts as a match, not only its absence.
  if (ReadWholeFile(FolderFile(scanFolder), saved, kFingerprintFileBytes) != kErrorSuccess) return true;
  // Without a line end, find gives npos and the whole text is kept.
  saved = saved.substr(0, saved.find('\n'));
  return fingerprint.empty() || saved == fingerprint;
}

std::int32_t SaveFingerprint(const std::string& scanFolder, const std::string& fingerprint) {
  if (fingerprint.empty()) return kErrorSuccess;
  FileHandle out;
  if (OpenFile(FolderFile(scanFolder), {.access = FileAccess::kWrite, .create = true, .truncate = true}, out) !=
      kErrorSuccess) {
    return kErrorWriteFault;
  }
  // Binary on every system: a line end written as "\r\n" would never match again.
  const std::string line = fingerprint + '\n';
  if (WriteAll(out.Get(), line.data(), line.size()) != kErrorSuccess) return kErrorWriteFault;
  // A write error may show only on closing, so the close decides the result too.
  return out.Close() == kErrorSuccess ? kErrorSuccess : kErrorWriteFault;
}

}  // namespace palisade
