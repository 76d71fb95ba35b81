/*
 * Parses the layout attributes that describe a control's look and paints the control from them.
 * Apply fills in the colours, images and text settings; Paint then draws the frame and the text
 * over it, each picking its values by the LookState handed in. State values left unset mostly fall
 * back to the normal ones. Pictures come from the SkinArchive and fonts from the caller's table,
 * and painting changes nothing in the look itself.
 */
#include "ui/kit/control_look.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include "ui/kit/skin_archive.h"

namespace palisade::ui {

// Reads left, top, right, bottom. Any other count of parts gives empty margins, and a part that is
// not a number counts as 0: "4,2,x,2" gives 4, 2, 0, 2.
QMargins ParseMargins(const QString& text) {
  const QStringList parts = text.split(',');
  if (parts.size() != 4) return {};
  return {parts[0].trimmed().toInt(), parts[1].trimmed().toInt(), parts[2].trimmed().toInt(), parts[3].trimmed().toInt()};
}

// The text's right and bottom lie just outside the rectangle, while QRect's corners are the last
// pixels inside, hence the - 1. "0,0,16,16" is 16 by 16, and malformed text gives an empty
// rectangle.
QRect ParseRectLtrb(const QString& text) {
  const QMargins m = ParseMargins(text);
  return QRect(QPoint(m.left(), m.top()), QPoint(m.right() - 1, m.bottom() - 1));
}

ImageSpec ImageSpec::Parse(const QString& text) {
  ImageSpec spec;
  if (!text.contains('=')) {
    spec.file = text.trimmed();
    return spec;
  }
  // Finds each key='value' pair, with spaces allowed around the equals sign; unknown keys are
  // skipped. Being static, the expression is built only once.
  static const QRegularExpression pair(R"((\w+)\s*=\s*'([^']*)')");
  for (auto it = pair.globalMatch(text); it.hasNext();) {
    const auto match = it.next();
    const QString key = match.captured(1);
    const QString value = match.captured(2);
    if (key == "file") {
      spec.file = value;
    } else if (key == "source") {
      spec.source = ParseRectLtrb(value);
    } else if (key == "dest") {
      spec.dest = ParseMargins(value);
      // The flag tells a dest of four zeros from one that was not given.
      spec.hasDest = true;
    } else if (key == "corner") {
      spec.corner = ParseMargins(value);
    }
  }
  return spec;
}

void ImageSpec::Draw(QPainter& painter, const QRect& bounds) const {
  if (file.isEmpty()) return;
  const QPixmap image = SkinArchive::Instance().Image(file);
  if (image.isNull()) return;
  // A source that runs over the picture's edge is cut to the picture.
  const QRect from = source.isEmpty() ? image.rect() : source.intersected(image.rect());
  QRect to = bounds;
  if (hasDest) {
    // dest counts from the control's top left corner: "4,4,20,20" in a control at 10,10 covers 14
    // to 29 both ways.
    to = QRect(bounds.topLeft() + QPoint(dest.left(), dest.top()),
               bounds.topLeft() + QPoint(dest.right() - 1, dest.bottom() - 1));
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // With a dest, the whole source is scaled into it and corner is ignored.
  if (corner.isNull() || hasDest) {
    painter.drawPixmap(to, image, from);
    return;
  }
  // Nine parts: corners kept, edges and middle stretched.
  const int l = corner.left(), t = corner.top(), r = corner.right(), b = corner.bottom();
  // Cut lines in the picture, then in the target; right() is the last column inside, so + 1 gives
  // the edge after it. With side corners of 8, a picture 30 wide is cut at 0, 8, 22 and 30, and a
  // target 100 wide at 0, 8, 92 and 100.
  const int xs[4] = {from.left(), from.left() + l, from.right() + 1 - r, from.right() + 1};
  const int ys[4] = {from.top(), from.top() + t, from.bottom() + 1 - b, from.bottom() + 1};
  const int xd[4] = {to.left(), to.left() + l, to.right() + 1 - r, to.right() + 1};
  const int yd[4] = {to.top(), to.top() + t, to.bottom() + 1 - b, to.bottom() + 1};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const QRect s(QPoint(xs[col], ys[row]), QPoint(xs[col + 1] - 1, ys[row + 1] - 1));
      const QRect d(QPoint(xd[col], yd[row]), QPoint(xd[col + 1] - 1, yd[row + 1] - 1));
      // A corner of 0 gives an empty strip, and a target narrower than its two side corners gives
      // a negative middle; isValid rejects both.
      if (s.isValid() && d.isValid()) painter.drawPixmap(d, image, s);
    }
  }
}

bool ControlLook::Apply(const QString& name, const QString& value) {
  // Pointers and names run in parallel, so a new colour goes into both arrays at the same
  // position. The images below work the same way.
  QColor* colors[] = {&bkColor, &hotBkColor, &pushedBkColor, &selectedBkColor, &disabledBkColor,
                      &textColor, &hotTextColor, &pushedTextColor, &selectedTextColor, &disabledTextColor,
                      &borderColor, &hotBorderColor, &selectedBorderColor};
  const char* colorNames[] = {"bkcolor", "hotbkcolor", "pushedbkcolor", "selectedbkcolor", "disabledbkcolor",
                              "textcolor", "hottextcolor", "pushedtextcolor", "selectedtextcolor",
                              "disabledtextcolor", "bordercolor", "hotbordercolor", "selectedbordercolor"};
  for (std::size_t i = 0; i < std::size(colors); ++i) {
    if (name == colorNames[i]) {
      *colors[i] = ParseKitColor(value);
      return true;
    }
  }
  ImageSpec* images[] = {&bkImage, &normalImage, &hotImage, &pushedImage, &selectedImage, &disabledImage, &foreImage};
  const char* imageNames[] = {"bkimage", "normalimage", "hotimage", "pushedimage", "selectedimage", "disabledimage",
                              "foreimage"};
  for (std::size_t i = 0; i < std::size(images); ++i) {
    if (name == imageNames[i]) {
      *images[i] = ImageSpec::Parse(value);
      return true;
    }
  }
  if (name == "bordersize") {
    borderSize = value.toInt();
  } else if (name == "borderround") {
    // Only the first number counts: "6,4" gives a radius of 6.
    borderRound = value.section(',', 0, 0).toInt();
  } else if (name == "font") {
    font = value.toInt();
  } else if (name == "align") {
    // Replaces the horizontal part and keeps the vertical one, so align and valign may come in
    // either order. An unknown value means left.
    const Qt::Alignment vertical = align & Qt::AlignVertical_Mask;
    align = (value == "center" ? Qt::AlignHCenter : value == "right" ? Qt::AlignRight : Qt::AlignLeft) | vertical;
  } else if (name == "valign") {
    const Qt::Alignment horizontal = align & Qt::AlignHorizontal_Mask;
    align = (value == "top" ? Qt::AlignTop : value == "bottom" ? Qt::AlignBottom : Qt::AlignVCenter) | horizontal;
  } else if (name == "textpadding") {
    textPadding = ParseMargins(value);
  } else if (name == "showhtml") {
    showHtml = value == "true";
  } else if (name == "multiline" || name == "wordbreak") {
    multiline = value == "true";
  } else if (name == "endellipsis") {
    endEllipsis = value == "true";
  } else {
    return false;
  }
  return true;
}

// A negative id means font 0. An id that the window's table lacks is looked up in the default
// fonts, and one missing there too gives a plain KitFont.
QFont ControlLook::Font(const FontTable& fonts) const {
  const int id = font < 0 ? 0 : font;
  return fonts.value(id, DefaultFonts().value(id, KitFont{})).ToQFont();
}

// Takes the state's colour, then textColor, then dark grey. Pushed tries the hot colour in
// between, and disabled has a grey of its own, so it never reaches textColor.
QColor ControlLook::TextColorFor(LookState state) const {
  QColor pick;
  switch (state) {
    case LookState::kHot: pick = hotTextColor; break;
    case LookState::kPushed: pick = pushedTextColor.isValid() ? pushedTextColor : hotTextColor; break;
    case LookState::kSelected:
    case LookState::kSelectedHot: pick = selectedTextColor; break;
    case LookState::kDisabled: pick = disabledTextColor.isValid() ? disabledTextColor : QColor(0xA0, 0xA0, 0xA0); break;
    case LookState::kNormal: break;
  }
  if (pick.isValid()) return pick;
  return textColor.isValid() ? textColor : QColor(0x33, 0x33, 0x33);
}

// Picks the state's values first, then paints from back to front: background, bkImage, the state's
// image, foreImage and the border, so no picture covers the border.
void ControlLook::PaintFrame(QPainter& painter, const QRect& rect, LookState state) const {
  QColor bk = bkColor;
  QColor border = borderColor;
  const ImageSpec* image = &normalImage;
  switch (state) {
    case LookState::kHot:
      if (hotBkColor.isValid()) bk = hotBkColor;
      if (hotBorderColor.isValid()) border = hotBorderColor;
      if (!hotImage.IsEmpty()) image = &hotImage;
      break;
    case LookState::kPushed:
      // Pushed borrows from hot what it lacks, except the border, which keeps its normal colour.
      if (pushedBkColor.isValid()) bk = pushedBkColor; else if (hotBkColor.isValid()) bk = hotBkColor;
      if (!pushedImage.IsEmpty()) image = &pushedImage; else if (!hotImage.IsEmpty()) image = &hotImage;
      break;
    case LookState::kSelected:
    case LookState::kSelectedHot:
      if (selectedBkColor.isValid()) bk = selectedBkColor;
      if (selectedBorderColor.isValid()) border = selectedBorderColor;
      if (!selectedImage.IsEmpty()) image = &selectedImage;
      break;
    case LookState::kDisabled:
      if (disabledBkColor.isValid()) bk = disabledBkColor;
      if (!disabledImage.IsEmpty()) image = &disabledImage;
      break;
    case LookState::kNormal: break;
  }
  painter.setRenderHint(QPainter::Antialiasing);
  // A pen is centred on its outline, so half the border comes off each side: a border of 2 in a
  // control 100 wide gives a box 98 wide, and the stroke ends at the control's edge.
  const QRectF box = QRectF(rect).adjusted(borderSize / 2.0, borderSize / 2.0, -borderSize / 2.0, -borderSize / 2.0);
  if (bk.isValid() && bk.alpha() > 0) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(bk);
    // Rounded corners follow the box, the same outline as the border; square ones fill the whole
    // rect.
    if (borderRound > 0) painter.drawRoundedRect(box, borderRound, borderRound); else painter.drawRect(rect);
  }
  bkImage.Draw(painter, rect);
  image->Draw(painter, rect);
  foreImage.Draw(painter, rect);
  if (borderSize > 0 && border.isValid()) {
    painter.setPen(QPen(border, borderSize));
    painter.setBrush(Qt::NoBrush);
    if (borderRound > 0) painter.drawRoundedRect(box, borderRound, borderRound); else painter.drawRect(box);
  }
}

void ControlLook::PaintText(QPainter& painter, const QRect& rect, LookState state, const QString& text,
                            const FontTable& fonts) const {
  if (text.isEmpty()) return;
  const QRect area = rect.marginsRemoved(textPadding);
  const QFont qfont = Font(fonts);
  const QColor color = TextColorFor(state);
  if (showHtml) {
    KitTextDocument doc;
    doc.setDefaultFont(qfont);
    doc.setDocumentMargin(0);
    doc.setDefaultStyleSheet(QStringLiteral("body{color:%1}").arg(color.name()));
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(multiline ? QTextOption::WordWrap : QTextOption::NoWrap);
    option.setAlignment(align & Qt::AlignHorizontal_Mask);
    doc.setDefaultTextOption(option);
    doc.setHtml("<body>" + MarkupToHtml(text, fonts) + "</body>");
    // The width must be set before the height is read, because wrapping decides how many lines
    // there are.
    doc.setTextWidth(area.width());
    const qreal height = doc.size().height();
    qreal top = area.top();
    // The document only aligns horizontally, so the vertical place is worked out here: text 20
    // high in an area 50 high starts 15 below the top.
    if (align & Qt::AlignVCenter) top += (area.height() - height) / 2; else if (align & Qt::AlignBottom) top += area.height() - height;
    painter.save();
    painter.translate(area.left(), top);
    // The origin is now the text's top left corner, so the area begins at a negative offset, -15
    // in that example. Text too tall for the area is cut off here.
    painter.setClipRect(QRectF(0, area.top() - top, area.width(), area.height()));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, color);
    doc.documentLayout()->draw(&painter, context);
    painter.restore();
    return;
  }
  painter.setFont(qfont);
  painter.setPen(color);
  if (multiline) {
    painter.drawText(area, static_cast<int>(align) | Qt::TextWordWrap, text);
  } else {
    // Only plain text on a single line is shortened; the markup and multiline branches do not look
    // at endEllipsis.
    const QString shown = endEllipsis ? painter.fontMetrics().elidedText(text, Qt::ElideRight, area.width()) : text;
    painter.drawText(area, static_cast<int>(align) | Qt::TextSingleLine, shown);
  }
}

void ControlLook::Paint(QPainter& painter, const QRect& rect, LookState state, const QString& text,
                       const FontTable& fonts) const {
  PaintFrame(painter, rect, state);
  PaintText(painter, rect, state, text, fonts);
}

}  // namespace palisade::ui
