/*
 * Turns the selected disk or volume into an image file and hands back its path when the user
 * agrees to go on with it. The selection is reduced to a device path, a size and a proposed name,
 * the destination is asked for until one is accepted, and a modal window then does the copy. An
 * empty string is the one answer for every other ending, a cancelled dialog included.
 */
#include "ui/create_image_flow.h"

#include <QFileDialog>
#include <QThread>

#include <unistd.h>

#include "imaging/image_destination.h"
#include "imaging/image_name.h"
#include "storage/disk_reader.h"
#include "storage/drive_table.h"
#include "ui/create_image_process_wnd.h"
#include "ui/message_box.h"
#include "ui/texts.h"

namespace palisade::ui {

namespace {

// kNone has no text and gives a null pointer, so the caller must leave its loop on kNone before it
// builds a message from the result.
const char* MessageFor(DestinationProblem problem) {
  switch (problem) {
    case DestinationProblem::kOnSourceDisk: return "MSG0218";
    case DestinationProblem::kFatTooLarge: return "MSG0219";
    case DestinationProblem::kFat32TooLarge: return "MSG0220";
    case DestinationProblem::kNotEnoughSpace: return "MSG0221";
    case DestinationProblem::kNone: break;
  }
  return nullptr;
}

}  // namespace

QString AskImageDestination(QWidget* owner, const QString& proposedName) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(MessageText("MSG1227") + QStringLiteral(" (*.img)"));
  dialog.setDefaultSuffix(QStringLiteral("img"));
  dialog.selectFile(proposedName);  // Qt asks before an existing file is replaced
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

QString RunCreateImageFlow(QWidget* owner, const ImageSelection& selection, const SaveDialog& askDestination) {
  if (selection.volume == nullptr && selection.disk < 0) {
    (void)CMessageBox::Show(kMessageBoxError, owner, MessageText("MSG0216"));
    return {};
  }
  // The source, its size and the name the image is offered under.
  std::int32_t drive = selection.disk;
  // For a whole disk, first and count stay 0, which the copy window takes as the entire drive.
  std::uint64_t first = 0, count = 0, bytes = 0;
  std::string devicePath, deviceName, label;
  if (selection.volume != nullptr) {
    const VolumeInfo& v = *selection.volume;
    drive = v.driveNumber;
    first = v.firstSector;
    count = v.sectorCount;
    bytes = v.sectorCount * v.bytesPerSector;
    deviceName = v.deviceName;
    label = v.label;
    devicePath = v.drivePath;
  } else {
    (void)QueryDiskLength(drive, bytes);
    (void)ResolveDrive(drive, devicePath);
    // "/dev/sdb" gives "sdb". A path without a slash is kept whole, because npos + 1 wraps to 0.
    deviceName = devicePath.substr(devicePath.find_last_of('/') + 1);
  }
  // A volume may come without a drive path; its drive number then supplies one.
  if (devicePath.empty()) (void)ResolveDrive(drive, devicePath);
  ImageSourceFacts source;
  (void)DescribeImageSource(devicePath, bytes, source);
  const QString proposed = QString::fromStdString(ProposedImageName(deviceName, label, bytes));

  // Ask until a destination passes its checks, or the user cancels.
  std::string imagePath;
  for (;;) {
    const QString chosen = askDestination(owner, proposed);
    if (chosen.isEmpty()) return {};
    imagePath = chosen.toStdString();
    DestinationFacts destination;
    DestinationProblem problem = DestinationProblem::kNone;
    // The checks run only when the destination could be described; otherwise problem stays kNone
    // and the path is taken as it is.
    if (DescribeDestination(imagePath, destination) == 0) problem = CheckDestination(source, destination, bytes);
    if (problem == DestinationProblem::kNone) break;
    (void)CMessageBox::Show(kMessageBoxError, owner, MessageText(MessageFor(problem)));
  }

  auto* window = new CCreateImageProcessWnd(imagePath, drive, first, count);
  // The dialog already asked before replacing an existing file.
  window->ReplaceExisting(true);
  (void)window->CreateAndCentre(owner, kCreateImageWidth, kCreateImageHeight);
  // The result is read before DestroySelf, after which window must not be used. Only 3, a failed
  // copy, brings a message; a stop by the user (2) goes straight on to the file test.
  const int result = window->ShowModally();
  window->DestroySelf();
  if (result == 3) {
    QThread::msleep(100);
    (void)CMessageBox::Show(kMessageBoxError, owner, MessageText("MSG0217"));
  }
  // Whatever the result: a partial image can be scanned too; only an image that was never made
  // is not offered.
  if (::access(imagePath.c_str(), F_OK) != 0) return {};
  if (CMessageBox::Show(kMessageBoxQuestion, owner, MessageText("MSG0214")) != 1) return {};
  return QString::fromStdString(imagePath);
}

}  // namespace palisade::ui
