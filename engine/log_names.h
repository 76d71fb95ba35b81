#pragma once
// Names of scan logs. A log name is the engine's prefix, the volume's first sector (0 for an image)
// and the local date and time: "Fast_%lld_%d%d%d%d%2d" and its three siblings. Month, day and hour
// carry no leading zero and the minute is right-aligned in two characters, so these names stay the
// same as the ones earlier scan folders hold. A log is three files: the main file under the name
// itself, name + "_Relation" and name + "_DirInfo".

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace palisade {

enum class LogKind {
  kFast,      // fast FAT and fast NTFS
  kFileType,  // signature carving
  kProFat,
  kProNtfs,
  kProExFat,
};

inline constexpr std::string_view kRelationSuffix = "_Relation";
inline constexpr std::string_view kDirInfoSuffix = "_DirInfo";

// "Fast_", "File_Type_", "Pro_Fat_", "Pro_Ntfs_" or "Pro_ExFat_".
[[nodiscard]] std::string_view LogPrefix(LogKind kind);

// The log name for a volume starting at volumeStart, at the given local time.
[[nodiscard]] std::string FormatLogName(LogKind kind, std::int64_t volumeStart, const std::tm& localTime);
// The same at the present local time.
[[nodiscard]] std::string MakeLogName(LogKind kind, std::int64_t volumeStart);

[[nodiscard]] std::string RelationFileName(std::string_view logName);
[[nodiscard]] std::string DirInfoFileName(std::string_view logName);
// True for the "_Relation" and "_DirInfo" companions of a main file.
[[nodiscard]] bool IsCompanionFileName(std::string_view fileName);

}  // namespace palisade
