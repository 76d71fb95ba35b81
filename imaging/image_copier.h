#pragma once
// Copying a disk or a volume into a raw image file (its sectors back to back, nothing else), past
// sectors that cannot be read: a piece that fails is read again sector by sector, sectors that
// still fail are written as zeros and recorded in the mapfile beside the image (IMAGE.map, GNU
// ddrescue's format), and the copy goes on. A later run with the same map reads only what is
// still missing, so a failing card can be read once and its bad areas tried again later.
//
// The source is opened read-only. The image is created new; an existing image is replaced only
// when the caller says the user confirmed it, and taken up again only when its map is beside it.
//
// The SHA-256 of the image is written to IMAGE.sha256 (sha256sum's format) once every part of the
// source was tried. It is computed on the bytes as they are written when the run wrote the whole
// image front to back; when a run filled in only parts of an image (a resumed map), the image is
// read back once at the end instead, because the bytes of earlier runs never passed through this
// one.

#include <cstdint>
#include <string>

#include "imaging/rescue_map.h"
#include "platform/file.h"
#include "storage/disk_reader.h"

namespace palisade {

// Progress of a copy, called after every 64 KiB piece: percent of the source tried, sectors
// tried and the source's sectors, seconds left (-1 until the first estimate, five seconds in,
// then refreshed every five seconds), and the sectors found unreadable so far. Nonzero stops the
// copy, which returns that value (ScanCancelled when the user cancelled).
using ImageProgressCallback = std::int32_t (*)(void* user, std::int32_t percent, std::uint64_t sectorsDone,
                                               std::uint64_t totalSectors, std::int32_t secondsLeft,
                                               std::uint64_t unreadableSectors);

struct ImageCopyReport {
  std::uint64_t totalBytes = 0;
  std::uint64_t readBytes = 0;          // bytes of the source gone through in this run
  std::uint64_t unreadableSectors = 0;  // in the whole image, after this run
  std::uint64_t unreadableBytes = 0;
  std::uint64_t untriedBytes = 0;  // left for a later run (a stopped copy)
  bool started = false;           // the image was opened: it (and its map) exist after the call
  bool resumed = false;           // the run went on from an existing map
  bool digestFromImage = false;   // the digest was made by reading the image back
  std::string sha256;             // hex; "" when no digest was written (copy not finished)
  std::string mapPath;
  std::string digestPath;
  std::string problem;  // why the copy could not start, in words, when the code alone does not say
};

struct ImageCopier {
  FileHandle imageHandle;
  std::uint32_t bytesPerSector = kDefaultSectorBytes;  // the source's, once it is open
  std::uint64_t firstSector = 0;                       // of the source, in its sectors
  std::uint64_t sectorCount = 0;                       // 0: the whole disk
  ImageProgressCallback callback = nullptr;

  // Set by the caller before the copy.
  std::string mapPath;            // "" for IMAGE.map beside the image
  bool replaceExisting = false;   // the user confirmed replacing an existing image (and its map)
  bool writeDigest = true;
  // Milliseconds of a steady clock; tests give their own.
  std::uint64_t (*clockMs)() = nullptr;

  ImageCopyReport report;
};

// The map path an image gets when none is named: IMAGE.map.
[[nodiscard]] std::string DefaultMapPath(const std::string& imagePath);
[[nodiscard]] std::string DigestPath(const std::string& imagePath);

// Copies `sectorCount` sectors (0: all) from `firstSector` of drive `disk` into imagePath. 0 when
// every sector was tried (the report says how many could not be read), a code when the copy could
// not start or stopped (device gone, write failed), or the callback's nonzero value. The image and
// its map stay on every path, so that the same call with the same map goes on.
[[nodiscard]] std::int32_t CopyDiskToImage(ImageCopier& copier, std::int32_t disk, std::uint64_t firstSector,
                                           std::uint64_t sectorCount, const std::string& imagePath, void* user);

// The same from a device or file named by path (/dev/sdb1, an image).
[[nodiscard]] std::int32_t CopyDeviceToImage(ImageCopier& copier, const std::string& sourcePath,
                                             std::uint64_t firstSector, std::uint64_t sectorCount,
                                             const std::string& imagePath, void* user);

// The same from an open source of `sectorBytes` sectors. sectorSource, when given, is what single
// sectors are read again through after a failed piece (on a block device: one opened with O_DIRECT,
// so that one bad sector does not fail the whole page around it); otherwise `source` is used.
[[nodiscard]] std::int32_t CopySourceToImage(ImageCopier& copier, ByteSource& source, ByteSource* sectorSource,
                                             std::uint32_t sectorBytes, std::uint64_t firstSector,
                                             std::uint64_t sectorCount, const std::string& imagePath, void* user);

}  // namespace palisade
