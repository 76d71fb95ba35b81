#include "ui/volume_entry.h"

#include <QFileInfo>

#include "ui/texts.h"

namespace palisade::ui {

QString VolumeEntry::DisplayName() const {
  if (lost) {
    const QString where = IsImage() ? QFileInfo(imagePath).fileName() : QString::fromStdString(volume->drivePath);
    return QStringLiteral("%1 (%2 %3)").arg(where, MessageText("MSG1383"), QString::number(lost->Found().firstSector));
  }
  if (area) {
    const QString where = IsImage() ? QFileInfo(imagePath).fileName() : QString::fromStdString(volume->drivePath);
    return QStringLiteral("%1 (%2)").arg(where, AreaName(*area));
  }
  if (IsImage()) return QFileInfo(imagePath).fileName();
  return QString::fromStdString(volume->deviceName);
}

QString AreaName(const AreaOrigin& area) {
  return area.IsWhole() ? MessageText("MSG1402") : FormatText(MessageText("MSG1401"), {QString::number(area.gapNumber)});
}

std::string VolumeEntry::ResolveSource(session::Source& source) const {
  if (lost) return session::LostVolumeSource(lost->target, *lost->search, lost->number, source);
  if (area) {
    if (area->IsWhole()) return session::WholeDriveSource(area->target, source);
    std::string error = session::GapSource(area->target, area->gapNumber, source);
    // The drive's table may have changed since the row was made: its gaps then count otherwise.
    if (error.empty() && (source.firstSector != area->firstSector || source.sectorCount != area->sectorCount)) {
      error = FormatText(MessageText("MSG1403"), {AreaName(*area)}).toStdString();
    }
    return error;
  }
  if (IsImage()) {
    std::string error = session::ResolveImageSource(imagePath.toStdString(), std::nullopt, source);
    if (error.empty()) source.volumeId = imageVolumeId;
    return error;
  }
  if (volume->kind == VolumeItemKind::kWholeDrive) {
    return session::ResolveDriveSource(volume->driveNumber, std::nullopt, source);
  }
  // Volumes are numbered on their drive, and the numbers may have moved since the list was made:
  // the volume that starts where this row's volume starts is this row's.
  const auto matches = [this](std::uint32_t number, session::Source& candidate, std::string& error) {
    error = session::ResolveDriveSource(volume->driveNumber, number, candidate);
    return error.empty() && candidate.firstSector == volume->firstSector;
  };
  std::string error;
  if (volume->numberOnDrive != 0 && matches(volume->numberOnDrive, source, error)) return {};
  bool driveGone = false;
  for (std::uint32_t number = 1; number <= 256; ++number) {
    session::Source candidate;
    if (matches(number, candidate, error)) {
      source = candidate;
      return {};
    }
    if (error.rfind("there is no drive", 0) == 0) {  // the drive itself is gone
      driveGone = true;
      break;
    }
  }
  // In the window's words: its disks are counted from 1, as the disk list shows them.
  const QString disk = QString::number(volume->driveNumber + 1);
  const QString text = driveGone ? FormatText(MessageText("MSG1243"), {disk})
                                 : FormatText(MessageText("MSG1244"), {QString::fromStdString(volume->deviceName), disk});
  return text.toStdString();
}

}  // namespace palisade::ui
