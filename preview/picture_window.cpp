/*
 * Draws one image in a scroll area at a zoom that either follows the viewport or was set by the
 * user. The fit flag decides which: a new picture and FitToWindow set it, ZoomBy clears it, and
 * Render recomputes the zoom only while it is set. Buttons, keys and Ctrl with the wheel go
 * through ZoomBy and FitToWindow, so the zoom limits hold for each of them. Render scales the
 * stored original and brings the label and the buttons up to date.
 */
#include "preview/picture_window.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "ui/kit/skin_archive.h"
#include "ui/texts.h"

namespace palisade::preview {

namespace {

// ZoomBy and FitZoom clamp to these two bounds, which lets Render compare against them exactly
// when it switches a button off.
constexpr double kMinZoom = 0.02;
constexpr double kMaxZoom = 8.0;
// Zooming in multiplies by this and zooming out divides, so the steps cancel out unless a bound
// cut one: 7.0 goes in to 8.0 (not 8.75), then out to 6.4.
constexpr double kStep = 1.25;

}  // namespace

CPictureWindow::CPictureWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PictureWindow"));
  setStyleSheet(ui::SkinStyleSheet());
  setModal(false);
  resize(900, 640);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  const auto button = [this](const char* name) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    return b;
  };
  m_zoomOut = button("BtnZoomOut");
  m_zoomIn = button("BtnZoomIn");
  m_fitButton = button("BtnZoomFit");
  m_scale = new QLabel(this);
  m_scale->setObjectName(QStringLiteral("LblZoom"));
  bar->addWidget(m_zoomOut);
  bar->addWidget(m_zoomIn);
  bar->addWidget(m_fitButton);
  bar->addWidget(m_scale);
  bar->addStretch();
  layout->addLayout(bar);
  m_canvas = new QLabel;
  m_canvas->setObjectName(QStringLiteral("PictureCanvas"));
  m_canvas->setAlignment(Qt::AlignCenter);
  m_area = new QScrollArea(this);
  m_area->setObjectName(QStringLiteral("PictureArea"));
  m_area->setAlignment(Qt::AlignCenter);
  // The scroll area takes ownership of the canvas. It does not resize the canvas itself, so Render
  // has to.
  m_area->setWidget(m_canvas);
  m_area->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
  // Wheel and resize events of the picture's area arrive at the viewport, not at this window.
  m_area->viewport()->installEventFilter(this);
  layout->addWidget(m_area, 1);
  // Their texts follow a language switch with the rest of the program's.
  ui::SetTextId(m_zoomIn, "MSG1377");
  ui::SetTextId(m_zoomOut, "MSG1378");
  ui::SetTextId(m_fitButton, "MSG1379");
  connect(m_zoomIn, &QToolButton::clicked, this, [this] { ZoomBy(kStep); });
  connect(m_zoomOut, &QToolButton::clicked, this, [this] { ZoomBy(1 / kStep); });
  connect(m_fitButton, &QToolButton::clicked, this, &CPictureWindow::FitToWindow);
  RefreshTexts();
}

void CPictureWindow::RefreshTexts() {
  m_area->setAccessibleName(m_name);
  setWindowTitle(m_name.isEmpty() ? ui::MessageText("MSG1376") : m_name);
  Render();
}

void CPictureWindow::ShowPicture(const QImage& picture, const QString& name) {
  m_picture = picture;
  m_name = name;
  m_fit = true;
  RefreshTexts();
}

// The tighter side decides: a 2000 x 1000 picture in an 804 x 604 viewport has 800 x 600 to use,
// giving ratios 0.4 and 0.6, so the result is 0.4.
double CPictureWindow::FitZoom() const {
  // Also keeps the divisions below from a zero width or height.
  if (m_picture.isNull()) return 1.0;
  const QSize room = m_area->viewport()->size() - QSize(4, 4);
  const double zoom = std::min(static_cast<double>(room.width()) / m_picture.width(),
                               static_cast<double>(room.height()) / m_picture.height());
  // A small picture is not blown up to fit; a large one is shrunk.
  return std::clamp(std::min(zoom, 1.0), kMinZoom, kMaxZoom);
}

void CPictureWindow::ZoomBy(double factor) {
  // Starts from the zoom last drawn, fitted or not: one step in from a fit of 0.4 gives 0.5.
  m_zoom = std::clamp(m_zoom * factor, kMinZoom, kMaxZoom);
  m_fit = false;
  Render();
}

void CPictureWindow::FitToWindow() {
  m_fit = true;
  Render();
}

void CPictureWindow::Render() {
  if (m_picture.isNull()) {
    m_canvas->clear();
    m_scale->clear();
    return;
  }
  if (m_fit) m_zoom = FitZoom();
  // The casts cut fractions off, so a 3000 x 20 picture at 0.02 would get a height of 0 without
  // the lower limit of 1.
  const QSize size(std::max(1, static_cast<int>(m_picture.width() * m_zoom)), std::max(1, static_cast<int>(m_picture.height() * m_zoom)));
  // Scaled from the original each time, so repeated zooming does not add up losses.
  m_canvas->setPixmap(QPixmap::fromImage(m_picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  m_canvas->resize(size);
  m_scale->setText(QStringLiteral("%1 %").arg(static_cast<int>(m_zoom * 100 + 0.5)));
  m_scale->setAccessibleName(m_scale->text());
  m_zoomIn->setEnabled(m_zoom < kMaxZoom);
  m_zoomOut->setEnabled(m_zoom > kMinZoom);
}

void CPictureWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      ZoomBy(kStep);
      return;
    case Qt::Key_Minus:
      ZoomBy(1 / kStep);
      return;
    case Qt::Key_0:
      FitToWindow();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

bool CPictureWindow::eventFilter(QObject* watched, QEvent* event) {
  // The fit follows the room the picture has (the window's own resize comes before its
  // children are laid out).
  if (watched == m_area->viewport() && event->type() == QEvent::Resize && m_fit) Render();
  // Ctrl and the wheel zoom; the wheel alone scrolls.
  if (watched == m_area->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers() & Qt::ControlModifier) {
      ZoomBy(wheel->angleDelta().y() > 0 ? kStep : 1 / kStep);
      // Consumed here, so the area does not scroll as well.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace palisade::preview
