#pragma once
// The kit's text markup, turned into Qt rich text:
//   {f n}...{/f}   font n of the window's font table      {c #AARRGGBB}...{/c}  colour
//   {x n}          n pixels of horizontal space           {i file [parts index]} image (a sprite
//   {b} {u} {/b} {/u}  bold, underline                    strip of `parts` pictures, picture `index`)
//   {a}...{/a}     a link (lists use it for the expander) {n}  line break
// Lists write the same tags with angle brackets: <x 6>, <a>, <i expand_flag.png 2 1>.
// Images become "skin:" URLs that KitTextDocument resolves from the skin archive.

#include <QColor>
#include <QFont>
#include <QMap>
#include <QString>
#include <QTextDocument>

namespace palisade::ui {

struct KitFont {
  QString family;
  int pixelSize = 12;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  [[nodiscard]] QFont ToQFont() const;
};

using FontTable = QMap<int, KitFont>;

// The fonts every window has unless its layout declares its own with the same id.
[[nodiscard]] const FontTable& DefaultFonts();

// "#AARRGGBB" or "#RRGGBB" (or "0xAARRGGBB"); invalid colour when the text is none of these.
[[nodiscard]] QColor ParseKitColor(const QString& text);

// The markup with "{" "}" tags as Qt rich text.
[[nodiscard]] QString MarkupToHtml(const QString& markup, const FontTable& fonts);
// The list form with "<" ">" tags.
[[nodiscard]] QString ListMarkupToHtml(const QString& markup, const FontTable& fonts);
// The text without any tags (for tool tips, accessibility and sorting).
[[nodiscard]] QString MarkupToPlainText(const QString& markup, bool listForm = false);

// The anchor the kit writes for {a}: a click on it in a list row toggles the row's node.
inline constexpr const char* kExpanderAnchor = "kit:expand";

// A text document whose images come from the skin archive.
class KitTextDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace palisade::ui
