#pragma once
// Makes the engine that suits a volume's file system and the chosen scan mode, and opens it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_recovery_parse.h"
#include "engine/fs_detection.h"
#include "engine/pass/sector_search.h"
#include "engine/scan_folders.h"

namespace palisade {

// Reads the volume's first 16 KiB and makes the engine its file system gets in the mode; none
// when the read falls short or no engine suits it. The engine is opened on the window (sharing its
// medium); its result is not looked at (an engine whose open failed finds nothing). The engine keeps
// its scan logs in folders, which must outlive it.
[[nodiscard]] std::unique_ptr<IFileRecoveryParse> CreateEngineOn(IScanFolders& folders, const MediumWindow& window,
                                                                 std::uint16_t volumeId, bool professional);
// The same on drive `drive` (absolute sectors firstSector..) or an image file, opened for it (or
// the medium this process holds for it); none when it cannot be opened.
[[nodiscard]] std::unique_ptr<IFileRecoveryParse> CreateEngineForDisk(IScanFolders& folders, std::int32_t drive,
                                                                      std::uint64_t firstSector,
                                                                      std::uint64_t sectorCount,
                                                                      std::uint16_t volumeId, bool professional);
[[nodiscard]] std::unique_ptr<IFileRecoveryParse> CreateEngineForImage(IScanFolders& folders, const std::string& path,
                                                                       std::uint16_t volumeId, bool professional);

// The engine a saved scan of the volume in `window` gets in the mode, made from what the scan kept
// of it (no detection read) and opened without reading the volume until a request needs it (see
// DeferredEngine; the combined engine defers its members alike). None where the table has none.
[[nodiscard]] std::unique_ptr<IFileRecoveryParse> MakeDeferredEngine(IScanFolders& folders, const MediumWindow& window,
                                                                     std::uint16_t volumeId, const KnownVolume& known,
                                                                     bool professional);

// The creation table: which engine a kind gets in each mode (none where the table has none).
[[nodiscard]] std::unique_ptr<IFileRecoveryParse> MakeEngine(IScanFolders& folders, VolumeKind kind,
                                                             bool professional);
// The members of the professional sector pass, in the order of the merged result (each search's
// file system, then the carver, whose files the others' cover).
[[nodiscard]] std::vector<std::unique_ptr<pass::ISectorSearch>> MakeSectorSearches(IScanFolders& folders);
// The class name MakeEngine would create, or "none".
[[nodiscard]] const char* EngineNameFor(VolumeKind kind, bool professional);

// The first 16 KiB of a volume: 0, or the reader's code (87/30 when the source is too short).
// Read in 512-byte units from the window's first byte, whatever the medium's sector size.
[[nodiscard]] std::int32_t ReadDetectionBytes(const MediumWindow& window, std::vector<std::uint8_t>& bytes);
[[nodiscard]] std::int32_t ReadDetectionBytesFromDisk(std::int32_t drive, std::uint64_t firstSector,
                                                      std::vector<std::uint8_t>& bytes);
[[nodiscard]] std::int32_t ReadDetectionBytesFromImage(const std::string& path, std::vector<std::uint8_t>& bytes);

}  // namespace palisade
