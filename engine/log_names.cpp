/*
 * Builds scan log names from engine prefix, volume start and time, with MakeLogName reading the
 * clock and FormatLogName depending on its arguments alone, and adds or recognises the companion
 * suffixes.
 */
#include "engine/log_names.h"

#include <cstdio>

namespace palisade {

std::string_view LogPrefix(LogKind kind) {
  switch (kind) {
    case LogKind::kFast: return "Fast_";
    case LogKind::kFileType: return "File_Type_";
    case LogKind::kProFat: return "Pro_Fat_";
    case LogKind::kProNtfs: return "Pro_Ntfs_";
    case LogKind::kProExFat: return "Pro_ExFat_";
  }
  return "Fast_";
}

std::string FormatLogName(LogKind kind, std::int64_t volumeStart, const std::tm& localTime) {
  char buffer[128];
  const std::string prefix(LogPrefix(kind));
  // A fast scan at sector 2048 in month 3, day 5, at 09:07 ends in "359 7" after "Fast_2048_" and
  // the year: the blank is the minute's padding.
  const int n = std::snprintf(buffer, sizeof buffer, "%s%lld_%d%d%d%d%2d", prefix.c_str(),
                              static_cast<long long>(volumeStart), localTime.tm_year + 1900,
                              localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min);
  if (n < 0) return prefix;
  // snprintf returns the length it wanted, not what it wrote, so a result of 128 or more means the
  // buffer holds 127 characters.
  return std::string(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n)
                                                                           : sizeof buffer - 1);
}

std::string MakeLogName(LogKind kind, std::int64_t volumeStart) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return FormatLogName(kind, volumeStart, local);
}

std::string RelationFileName(std::string_view logName) { return std::string(logName) + std::string(kRelationSuffix); }

std::string DirInfoFileName(std::string_view logName) { return std::string(logName) + std::string(kDirInfoSuffix); }

bool IsCompanionFileName(std::string_view fileName) {
  return fileName.ends_with(kRelationSuffix) || fileName.ends_with(kDirInfoSuffix);
}

}  // namespace palisade
