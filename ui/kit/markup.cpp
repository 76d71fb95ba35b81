/*
 * Turns tagged text into Qt rich text or plain text and supplies the pictures that the rich text
 * refers to. The three public conversions share one scanner, Convert, and differ in the delimiters
 * and in whether HTML is written. Image tags become URLs with the scheme skin and horizontal gaps
 * become URLs with the scheme kitspace. KitTextDocument::loadResource answers both schemes when a
 * document asks for its images, so the HTML made here has to be shown through that class.
 */
#include "ui/kit/markup.h"

#include <QPainter>
#include <QPixmap>
#include <QUrl>
#include <QUrlQuery>

#include "ui/kit/skin_archive.h"

namespace palisade::ui {

// An empty family becomes DejaVu Sans here, whereas FontStyle leaves the family out of the HTML,
// so there the text keeps the font of its surroundings.
QFont KitFont::ToQFont() const {
  QFont font(family.isEmpty() ? QStringLiteral("DejaVu Sans") : family);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(underline);
  return font;
}

// Built on the first call and shared from then on. An empty family in an entry means the default
// family, not a missing font.
const FontTable& DefaultFonts() {
  static const FontTable table = [] {
    FontTable t;
    t.insert(0, {QString(), 12, false});
    t.insert(1, {QString(), 12, true});
    t.insert(2, {QString(), 13, false});
    t.insert(3, {QString(), 14, true});
    t.insert(4, {QString(), 13, false});
    t.insert(5, {QString(), 13, true});
    t.insert(6, {QString(), 16, true});
    t.insert(7, {QString(), 18, true});
    t.insert(8, {QString(), 22, true});
    return t;
  }();
  return table;
}

// The digit count decides the form: "#316D1E" has six digits and gives an opaque colour,
// "#80316D1E" has eight and its first two are the alpha value. Text without a prefix, with other
// lengths or with characters that are not hexadecimal gives an invalid QColor, which Convert
// writes as "inherit".
QColor ParseKitColor(const QString& text) {
  QString hex = text.trimmed();
  if (hex.startsWith('#')) {
    hex.remove(0, 1);
  } else if (hex.startsWith("0x", Qt::CaseInsensitive)) {
    hex.remove(0, 2);
  } else {
    return {};
  }
  bool ok = false;
  const quint32 value = hex.toUInt(&ok, 16);
  if (!ok) return {};
  if (hex.size() == 6) return QColor::fromRgb(value | 0xFF000000u);
  if (hex.size() == 8) return QColor::fromRgba(value);
  return {};
}

namespace {

QString FontStyle(const KitFont& font) {
  QString style = QStringLiteral("font-size:%1px;font-weight:%2;").arg(font.pixelSize).arg(font.bold ? 700 : 400);
  if (!font.family.isEmpty()) style += QStringLiteral("font-family:'%1';").arg(font.family.toHtmlEscaped());
  if (font.italic) style += QStringLiteral("font-style:italic;");
  if (font.underline) style += QStringLiteral("text-decoration:underline;");
  return style;
}

QString ImageTag(const QStringList& args) {
  // args: file [parts index]
  QUrl url;
  url.setScheme("skin");
  url.setPath(args.value(0));
  // The strip data is written when both numbers are present. With a file name alone the URL has no
  // query, and loadResource then returns the whole picture.
  if (args.size() >= 3) {
    QUrlQuery query;
    query.addQueryItem("parts", args.value(1));
    query.addQueryItem("index", args.value(2));
    url.setQuery(query);
  }
  return QStringLiteral("<img src=\"%1\" style=\"vertical-align:middle\">").arg(url.toString().toHtmlEscaped());
}

QString Convert(const QString& markup, const FontTable& fonts, QChar open, QChar close, bool html) {
  QString out;
  int openSpans = 0;
  for (qsizetype i = 0; i < markup.size(); ++i) {
    const QChar ch = markup[i];
    // For ordinary characters, and for an opening delimiter that is never closed, end is -1 and
    // the character itself is written, so a lone "{" stays visible.
    const qsizetype end = ch == open ? markup.indexOf(close, i + 1) : -1;
    if (end < 0) {
      if (!html) {
        out += ch;
      } else if (ch == '<') {
        out += "&lt;";
      } else if (ch == '>') {
        out += "&gt;";
      } else if (ch == '&') {
        out += "&amp;";
      } else if (ch == '\n') {
        out += "<br>";
      } else {
        out += ch;
      }
      continue;
    }
    const QString tag = markup.mid(i + 1, end - i - 1).trimmed();
    const QStringList parts = tag.split(' ', Qt::SkipEmptyParts);
    const QString name = parts.value(0);
    const QStringList args = parts.mid(1);
    bool known = true;
    QString piece;
    if (name == "f" && !args.isEmpty()) {
      // The window's own table comes first, then the default fonts, then a plain KitFont. An
      // argument that is not a number reads as id 0.
      const KitFont font = fonts.value(args[0].toInt(), DefaultFonts().value(args[0].toInt(), KitFont{}));
      piece = QStringLiteral("<span style=\"%1\">").arg(FontStyle(font));
      ++openSpans;
    } else if (name == "c" && !args.isEmpty()) {
      const QColor color = ParseKitColor(args[0]);
      piece = QStringLiteral("<span style=\"color:%1\">").arg(color.isValid() ? color.name(QColor::HexRgb) : "inherit");
      ++openSpans;
    } else if (name == "/f" || name == "/c" || (name.size() > 1 && name[0] == '/' && name[1].isDigit())) {
      // "{/5}" appears in older layouts where "{/f}" was meant.
      if (openSpans > 0) {
        // Font and colour tags share one counter because both end in the same HTML tag. A closing
        // tag with nothing open writes nothing, so it can't close an element around the text.
        piece = "</span>";
        --openSpans;
      }
    } else if (name == "x" && !args.isEmpty()) {
      // The gap is a one-pixel transparent picture stretched to the width: "{x 18}" takes 18
      // pixels. Negative widths become 0.
      piece = QStringLiteral("<img src=\"kitspace:\" width=\"%1\" height=\"1\">").arg(qMax(0, args[0].toInt()));
    } else if (name == "i" && !args.isEmpty()) {
      // With arguments "i" is a picture; the bare "i" falls through to the next branch and means
      // italic.
      piece = ImageTag(args);
    } else if (name == "i" || name == "b" || name == "u") {
      piece = "<" + name + ">";
    } else if (name == "/i" || name == "/b" || name == "/u") {
      piece = "<" + name + ">";
    } else if (name == "a") {
      piece = QStringLiteral("<a href=\"%1\" style=\"text-decoration:none\">").arg(kExpanderAnchor);
    } else if (name == "/a") {
      piece = "</a>";
    } else if (name == "n") {
      piece = html ? "<br>" : "\n";
    } else if (name == "y" || name == "p" || name == "/p" || name == "s" || name == "/s") {
      // These tags are recognised and dropped, so they don't show up as text.
      piece = QString();
    } else {
      known = false;
    }
    if (!known) {
      // Not a tag of ours: the text stands as written.
      out += html ? markup.mid(i, end - i + 1).toHtmlEscaped() : markup.mid(i, end - i + 1);
    } else if (html) {
      out += piece;
    } else if (name == "n") {
      out += piece;
    }
    // Continues at the closing delimiter; the loop's own step then moves past it.
    i = end;
  }
  if (html) {
    while (openSpans-- > 0) out += "</span>";
  }
  return out;
}

}  // namespace

QString MarkupToHtml(const QString& markup, const FontTable& fonts) { return Convert(markup, fonts, '{', '}', true); }

QString ListMarkupToHtml(const QString& markup, const FontTable& fonts) {
  return Convert(markup, fonts, '<', '>', true);
}

QString MarkupToPlainText(const QString& markup, bool listForm) {
  return Convert(markup, DefaultFonts(), listForm ? '<' : '{', listForm ? '>' : '}', false);
}

QVariant KitTextDocument::loadResource(int type, const QUrl& name) {
  if (type != QTextDocument::ImageResource) return QTextDocument::loadResource(type, name);
  if (name.scheme() == "kitspace") {
    QPixmap space(1, 1);
    space.fill(Qt::transparent);
    return space;
  }
  if (name.scheme() != "skin") return QTextDocument::loadResource(type, name);
  QPixmap image = SkinArchive::Instance().Image(name.path());
  if (image.isNull()) return QTextDocument::loadResource(type, name);
  const QUrlQuery query(name);
  const int parts = query.queryItemValue("parts").toInt();
  const int index = query.queryItemValue("index").toInt();
  // In a strip 32 pixels wide with parts 2 and index 1, the copy starts at x 16 and is 16 wide.
  // Missing query values read as 0, which fails the test and leaves the picture whole.
  if (parts > 1 && index >= 0 && index < parts) {
    const int width = image.width() / parts;
    image = image.copy(index * width, 0, width, image.height());
  }
  return image;
}

}  // namespace palisade::ui
