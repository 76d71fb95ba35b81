#pragma once
// Creating an image from the disk list's selection: the save dialog with a proposed name, the
// destination checks (not on the disk being copied, FAT32 and 4 GB, FAT12/16 and 2 GB, free
// space), the progress window, and the question whether to load and scan the image.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "storage/volume_enumerator.h"

namespace palisade::ui {

// What is selected: a volume, or a whole disk (volume null, disk its number); neither: -1.
struct ImageSelection {
  const VolumeInfo* volume = nullptr;
  std::int32_t disk = -1;
};

// Asks for the destination: the proposed file name in, the chosen path out ("" when cancelled).
// The program's is the system's save dialog; tests give their own.
using SaveDialog = std::function<QString(QWidget* owner, const QString& proposedName)>;
[[nodiscard]] QString AskImageDestination(QWidget* owner, const QString& proposedName);

// The whole flow over owner; returns the image's path when the user wants it loaded and scanned
// now, "" otherwise.
[[nodiscard]] QString RunCreateImageFlow(QWidget* owner, const ImageSelection& selection,
                                         const SaveDialog& askDestination = AskImageDestination);

}  // namespace palisade::ui
