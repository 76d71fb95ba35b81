#pragma once
// How a kit control looks, from its layout attributes: colours per state, border, rounded corners,
// images ("file='x.png' source='l,t,r,b' dest='l,t,r,b' corner='l,t,r,b'"), font, alignment and
// text padding. One painter serves labels, buttons, options, check boxes and layouts.

#include <QColor>
#include <QMargins>
#include <QPixmap>
#include <QRect>
#include <QString>

#include "ui/kit/markup.h"

class QPainter;

namespace palisade::ui {

struct ImageSpec {
  QString file;
  QRect source;  // empty: the whole picture
  QMargins dest;  // l,t,r,b inside the control; unused when !hasDest
  bool hasDest = false;
  QMargins corner;  // nine-part stretch
  [[nodiscard]] bool IsEmpty() const { return file.isEmpty(); }
  // "file='a.png' source='0,0,16,16'" or a bare file name.
  static ImageSpec Parse(const QString& text);
  void Draw(QPainter& painter, const QRect& bounds) const;
};

enum class LookState { kNormal, kHot, kPushed, kSelected, kSelectedHot, kDisabled };

struct ControlLook {
  QColor bkColor, hotBkColor, pushedBkColor, selectedBkColor, disabledBkColor;
  QColor textColor, hotTextColor, pushedTextColor, selectedTextColor, disabledTextColor;
  QColor borderColor, hotBorderColor, selectedBorderColor;
  int borderSize = 0;
  int borderRound = 0;
  ImageSpec bkImage, normalImage, hotImage, pushedImage, selectedImage, disabledImage, foreImage;
  int font = -1;  // -1: the window's default font
  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
  QMargins textPadding;
  bool showHtml = false;
  bool multiline = false;
  bool endEllipsis = false;

  // Takes a layout attribute; false when it is not one of the look's.
  bool Apply(const QString& name, const QString& value);

  // Paints background, border, images and text in the control's rect.
  void Paint(QPainter& painter, const QRect& rect, LookState state, const QString& text, const FontTable& fonts) const;
  void PaintFrame(QPainter& painter, const QRect& rect, LookState state) const;
  void PaintText(QPainter& painter, const QRect& rect, LookState state, const QString& text,
                 const FontTable& fonts) const;
  [[nodiscard]] QFont Font(const FontTable& fonts) const;
  [[nodiscard]] QColor TextColorFor(LookState state) const;
};

[[nodiscard]] QMargins ParseMargins(const QString& text);
[[nodiscard]] QRect ParseRectLtrb(const QString& text);

}  // namespace palisade::ui
