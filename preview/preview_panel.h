#pragma once
// The preview panel beside the file list: a read-only text view ("PreviewEdit") that shows a
// picture scaled into it, a document's text, or raw bytes, with a switch to a hex listing of the
// same bytes ("HexViewBtn") and, for a picture, "BtnEnlarge" (or a double click) to see it in a
// window of its own.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

#include "preview/picture_window.h"

class QTextEdit;
class QToolButton;

namespace palisade::preview {

// The most a picture from a damaged card may make the decoder allocate, in MiB.
inline constexpr int kPictureAllocationLimitMiB = 256;

// Decodes a picture file with Qt's readers: format from the content, EXIF orientation applied,
// allocation limited. A null image when it does not decode.
[[nodiscard]] QImage DecodePicture(const QString& path);

class CPreviewPanel : public QWidget {
  Q_OBJECT
 public:
  explicit CPreviewPanel(QWidget* parent = nullptr);

  // Empties the panel (and forgets the bytes behind it).
  void Clear();
  // A message centred with the tall line spacing of the panel's notices.
  void ShowCentredMessage(const QString& text);
  // Text, left-aligned.
  void ShowText(const QString& text);
  // Decodes and shows the picture scaled into the panel, keeping its aspect ratio; false (and
  // the panel empty) when it does not decode or is at most 2 x 2.
  // name: the found file's, the enlarged picture's title.
  bool ShowPicture(const QString& path, const QString& name = {});
  // The picture in a window of its own (Enlarge, or a double click on it); nullptr without one.
  CPictureWindow* Enlarge();
  [[nodiscard]] QToolButton* EnlargeButton() const { return m_enlargeButton; }
  [[nodiscard]] CPictureWindow* PictureWindow() const { return m_pictureWindow; }
  // The bytes the hex view lists.
  void SetBytes(std::string bytes);

  // Whether the hex listing is shown instead of the preview; the switch works both ways.
  void SetHexView(bool on);
  [[nodiscard]] bool IsHexView() const { return m_hex; }
  [[nodiscard]] bool HasPicture() const { return !m_picture.isNull(); }
  [[nodiscard]] const QImage& Picture() const { return m_picture; }
  [[nodiscard]] QTextEdit* Edit() const { return m_edit; }
  [[nodiscard]] QToolButton* HexButton() const { return m_hexButton; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RenderPicture();
  void UpdateEnlarge();
  void RenderCurrent();

  QTextEdit* m_edit = nullptr;
  QToolButton* m_hexButton = nullptr;
  QToolButton* m_enlargeButton = nullptr;
  QPointer<CPictureWindow> m_pictureWindow;
  QImage m_picture;
  QString m_pictureName;
  QString m_text;           // the text or message shown when not a picture
  bool m_centred = false;
  std::string m_bytes;
  bool m_hex = false;
};

}  // namespace palisade::preview
