#pragma once
// The previewed picture in a window of its own: fitted to the window at first, then zoomed with
// the buttons, Ctrl and the wheel, or + - and 0 (fit again). One window serves every picture: a
// second Enlarge shows the new picture in it.

#include <QDialog>
#include <QImage>

class QLabel;
class QScrollArea;
class QToolButton;

namespace palisade::preview {

class CPictureWindow : public QDialog {
  Q_OBJECT
 public:
  explicit CPictureWindow(QWidget* parent = nullptr);

  // Shows picture under the title name, fitted to the window.
  void ShowPicture(const QImage& picture, const QString& name);
  // 1.0 is the picture's own size.
  [[nodiscard]] double Zoom() const { return m_zoom; }
  [[nodiscard]] bool Fitted() const { return m_fit; }
  void ZoomBy(double factor);
  void FitToWindow();
  [[nodiscard]] QLabel* Canvas() const { return m_canvas; }
  void RefreshTexts();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Render();
  [[nodiscard]] double FitZoom() const;

  QScrollArea* m_area = nullptr;
  QLabel* m_canvas = nullptr;
  QToolButton* m_zoomIn = nullptr;
  QToolButton* m_zoomOut = nullptr;
  QToolButton* m_fitButton = nullptr;
  QLabel* m_scale = nullptr;
  QImage m_picture;
  QString m_name;
  double m_zoom = 1.0;
  bool m_fit = true;
};

}  // namespace palisade::preview
