/*
 * Keeps the current picture, text and raw bytes, and draws one of them into a single text view.
 * RenderCurrent picks what is drawn: the hex listing when it is switched on, else the picture,
 * else the text. The content stays stored while the hex listing is shown, so switching back needs
 * no file. Callers clear the panel, show something and then set the bytes, because Clear empties
 * them and disables the hex switch.
 */
#include "preview/preview_panel.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <span>

#include "document/raw_text.h"
#include "ui/texts.h"

namespace palisade::preview {

namespace {

// 1005 twips (1/1440 inch) at 96 dots per inch.
constexpr int kNoticeLineHeight = 1005 * 96 / 1440;
// Only a key: RenderPicture registers the image in the document under this name and the inserted
// image format refers to it.
const QUrl kPictureUrl(QStringLiteral("preview://picture"));

}  // namespace

QImage DecodePicture(const QString& path) {
  QImageReader reader(path);
  // The file's extension does not decide, so a JPEG named .png still decodes.
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  reader.setAllocationLimit(kPictureAllocationLimitMiB);
  QImage image = reader.read();
  // One small side is enough to reject a picture: 100 x 2 gives a null image, 3 x 3 is kept.
  if (image.isNull() || image.width() <= 2 || image.height() <= 2) return {};
  return image;
}

CPreviewPanel::CPreviewPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* bar = new QHBoxLayout();
  bar->addStretch();
  m_hexButton = new QToolButton(this);
  m_hexButton->setObjectName(QStringLiteral("HexViewBtn"));
  ui::SetTextId(m_hexButton, "MSG1330");
  m_hexButton->setAccessibleName(m_hexButton->text());
  m_hexButton->setCheckable(true);
  m_hexButton->setEnabled(false);
  m_enlargeButton = new QToolButton(this);
  m_enlargeButton->setObjectName(QStringLiteral("BtnEnlarge"));
  ui::SetTextId(m_enlargeButton, "MSG1376");
  m_enlargeButton->setAccessibleName(m_enlargeButton->text());
  m_enlargeButton->setEnabled(false);
  bar->addWidget(m_enlargeButton);
  bar->addWidget(m_hexButton);
  layout->addLayout(bar);
  m_edit = new QTextEdit(this);
  m_edit->setObjectName(QStringLiteral("PreviewEdit"));
  ui::SetTextId(m_edit, nullptr, "MSG1334");
  m_edit->setReadOnly(true);
  m_edit->setLineWrapMode(QTextEdit::WidgetWidth);
  m_edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  m_edit->setStyleSheet(QStringLiteral("QTextEdit { background: white; }"));
  layout->addWidget(m_edit, 1);
  // Uses toggled, not clicked, so a setChecked from code reaches SetHexView as well.
  connect(m_hexButton, &QToolButton::toggled, this, &CPreviewPanel::SetHexView);
  connect(m_enlargeButton, &QToolButton::clicked, this, [this] { (void)Enlarge(); });
  // The text view receives its mouse events at the viewport, so double clicks are caught there.
  m_edit->viewport()->installEventFilter(this);
}

bool CPreviewPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_edit->viewport() && event->type() == QEvent::MouseButtonDblClick && HasPicture() && !m_hex) {
    (void)Enlarge();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

CPictureWindow* CPreviewPanel::Enlarge() {
  if (!HasPicture()) return nullptr;
  // Created on first use and then reused. The QPointer turns null if the window is destroyed along
  // with its parent, and the next call makes a new one.
  if (m_pictureWindow == nullptr) m_pictureWindow = new CPictureWindow(window());
  // Passes the full-size picture, not the copy scaled for the panel.
  m_pictureWindow->ShowPicture(m_picture, m_pictureName);
  m_pictureWindow->show();
  m_pictureWindow->raise();
  m_pictureWindow->activateWindow();
  return m_pictureWindow;
}

void CPreviewPanel::UpdateEnlarge() { m_enlargeButton->setEnabled(HasPicture() && !m_hex); }

void CPreviewPanel::Clear() {
  m_picture = QImage();
  m_text.clear();
  m_centred = false;
  m_bytes.clear();
  // Reset before the button: unchecking it calls SetHexView(false), which then finds nothing to
  // change and does not render.
  m_hex = false;
  m_hexButton->setChecked(false);
  m_hexButton->setEnabled(false);
  UpdateEnlarge();
  m_edit->clear();
}

void CPreviewPanel::ShowCentredMessage(const QString& text) {
  // A picture left here would win over the text in RenderCurrent.
  m_picture = QImage();
  m_text = text;
  m_centred = true;
  RenderCurrent();
}

void CPreviewPanel::ShowText(const QString& text) {
  m_picture = QImage();
  m_text = text;
  m_centred = false;
  RenderCurrent();
}

bool CPreviewPanel::ShowPicture(const QString& path, const QString& name) {
  m_picture = DecodePicture(path);
  m_pictureName = name;
  m_text.clear();
  // The view is left empty, for the caller to follow with a text or a notice.
  if (m_picture.isNull()) {
    m_edit->clear();
    return false;
  }
  RenderCurrent();
  return true;
}

void CPreviewPanel::SetBytes(std::string bytes) {
  m_bytes = std::move(bytes);
  // Only makes the switch available; nothing is redrawn until the user or code turns the hex view
  // on.
  m_hexButton->setEnabled(!m_bytes.empty());
}

void CPreviewPanel::SetHexView(bool on) {
  // Without bytes there is nothing to list, so the request counts as switching off.
  if (on && m_bytes.empty()) on = false;
  if (m_hexButton->isChecked() != on) m_hexButton->setChecked(on);  // re-enters once with the same value
  // When setChecked above has re-entered, the inner call has already stored the value and
  // rendered, so the outer one stops here and the view is drawn once.
  if (m_hex == on) return;
  m_hex = on;
  RenderCurrent();
}

void CPreviewPanel::RenderCurrent() {
  UpdateEnlarge();
  m_edit->clear();
  if (m_hex) {
    // A view into m_bytes without a copy, used only within this branch.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(m_bytes.data()), m_bytes.size());
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    m_edit->document()->setDefaultFont(mono);
    // Keeps each row of the listing on one line; long rows scroll sideways.
    m_edit->setLineWrapMode(QTextEdit::NoWrap);
    m_edit->setPlainText(QString::fromStdString(document::HexView(bytes)));
    return;
  }
  // Undoes the font and the wrapping that a hex listing may have left behind.
  m_edit->document()->setDefaultFont(m_edit->font());
  m_edit->setLineWrapMode(QTextEdit::WidgetWidth);
  if (!m_picture.isNull()) {
    RenderPicture();
    return;
  }
  m_edit->setPlainText(m_text);
  QTextCursor cursor(m_edit->document());
  cursor.select(QTextCursor::Document);
  QTextBlockFormat format;
  format.setAlignment(m_centred ? Qt::AlignHCenter : Qt::AlignLeft);
  // The constant works out to exactly 67 pixels.
  if (m_centred) format.setLineHeight(kNoticeLineHeight, QTextBlockFormat::FixedHeight);
  cursor.mergeBlockFormat(format);
  m_edit->moveCursor(QTextCursor::Start);
}

// Shrinks but never enlarges: with a 424 x 324 viewport the room is 400 x 300, so a 1000 x 500
// picture is shown at 400 x 200 and a 100 x 50 one at its own size.
void CPreviewPanel::RenderPicture() {
  const QSize room = m_edit->viewport()->size() - QSize(24, 24);
  QImage shown = m_picture;
  // A viewport of 24 pixels or less on a side leaves no room to scale into, so the picture then
  // goes in unscaled.
  if (room.width() > 0 && room.height() > 0 &&
      (m_picture.width() > room.width() || m_picture.height() > room.height())) {
    shown = m_picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  QTextDocument* doc = m_edit->document();
  doc->clear();
  doc->addResource(QTextDocument::ImageResource, kPictureUrl, shown);
  QTextCursor cursor(doc);
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  cursor.setBlockFormat(centred);
  QTextImageFormat image;
  image.setName(kPictureUrl.toString());
  image.setWidth(shown.width());
  image.setHeight(shown.height());
  cursor.insertImage(image);
}

void CPreviewPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Scales again from the original, so growing the panel brings detail back. Text needs no redraw,
  // as the view wraps it anew itself.
  if (!m_picture.isNull() && !m_hex) RenderPicture();
}

}  // namespace palisade::preview
