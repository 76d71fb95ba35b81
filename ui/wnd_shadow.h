#pragma once
// The soft drop shadow behind a kit window: the window keeps a margin of the shadow's size around
// its frame, and Qt's drop-shadow effect paints the frame's shadow into it with the given
// sharpness, darkness (0..255), offset and colour. Without a compositing window system the
// margin shows the desktop through, as the window is translucent there; nothing else changes.

#include <QColor>

namespace palisade::ui {

class KitWindow;

class CWndShadow {
 public:
  static constexpr int kMainSize = 4;
  static constexpr int kMainSharpness = 5;
  static constexpr int kMainDarkness = 150;
  static constexpr int kPopupSize = 10;
  static constexpr int kPopupSharpness = 12;
  static constexpr int kPopupDarkness = 90;

  CWndShadow() = default;
  void SetSize(int size) { m_size = qBound(0, size, 40); }
  void SetSharpness(int sharpness) { m_sharpness = qBound(0, sharpness, 40); }
  void SetDarkness(int darkness) { m_darkness = qBound(0, darkness, 255); }
  void SetPosition(int x, int y) { m_x = x; m_y = y; }
  void SetColor(const QColor& color) { m_color = color; }
  // Puts the shadow behind parent; from then on it follows the window by itself.
  void Create(KitWindow* parent) const;

  // A shadow with the given size, sharpness and darkness, colour 0x2D2D2D, no offset.
  static void Attach(KitWindow* parent, int size, int sharpness, int darkness);

 private:
  int m_size = kMainSize;
  int m_sharpness = kMainSharpness;
  int m_darkness = kMainDarkness;
  int m_x = 0;
  int m_y = 0;
  QColor m_color{0x2D, 0x2D, 0x2D};
};

}  // namespace palisade::ui
