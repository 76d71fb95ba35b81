#include "ui/volume_entry.h"

#include <QFileInfo>

namespace palisade::ui {

QString VolumeEntry::DisplayName() const {
  if (IsImage()) return QFileInfo(imagePath).fileName();
  return QString::fromStdString(volume->deviceName);
}

std::string VolumeEntry::ResolveSource(session::Source& source) const {
  if (IsImage()) {
    std::string error = session::ResolveImageSource(imagePath.toStdString(), std::nullopt, source);
    if (error.empty()) source.volumeId = imageVolumeId;
    return error;
  }
  if (volume->kind == VolumeItemKind::kWholeDrive) {
    return session::ResolveDriveSource(volume->driveNumber, std::nullopt, source);
  }
  // The session numbers a drive's volumes its own way; the one that starts where this row's
  // volume starts is this row's.
  std::string firstError;
  for (std::uint32_t number = 1; number <= 256; ++number) {
    session::Source candidate;
    const std::string error = session::ResolveDriveSource(volume->driveNumber, number, candidate);
    if (!error.empty()) {
      if (firstError.empty()) firstError = error;
      break;  // past the drive's last volume, or the drive cannot be read
    }
    if (candidate.firstSector == volume->firstSector) {
      source = candidate;
      return {};
    }
  }
  return firstError.empty() ? "The volume " + volume->deviceName + " is no longer on its drive." : firstError;
}

}  // namespace palisade::ui
