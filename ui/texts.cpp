/*
 * Fetches the interface texts from the current language store and puts them on the windows'
 * controls. Lookups go through Texts(), so a store chosen with UseLanguageStore counts from the
 * next call on, while controls already filled keep their old text until they are filled again.
 * ApplySectionTexts finds controls by name, ApplyTextIds by the message ids that SetTextId left on
 * them as properties. NameControls reads the texts back from the controls, so it has to run after
 * they are set.
 */
#include "ui/texts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

#include <algorithm>

#include "ui/kit/controls.h"
#include "ui/kit/kit_window.h"
#include "ui/kit/markup.h"

namespace palisade::ui {
namespace {
shell::LanguageStore* g_store = nullptr;
}  // namespace

shell::LanguageStore& Texts() { return g_store != nullptr ? *g_store : shell::LanguageStore::Instance(); }

// The store is borrowed: it is not deleted here and must outlive its use. Null goes back to the
// process-wide store.
void UseLanguageStore(shell::LanguageStore* store) { g_store = store; }

QString SectionText(shell::TextSection& section, const char* key) {
  return QString::fromStdString(shell::GetText(section, key));
}

QString CountText(const char* pluralId, const char* singularId, std::uint64_t count) {
  if (count == 1) {
    QString one = MessageText(singularId);
    if (!one.isEmpty()) return one;
  }
  return MessageText(pluralId);
}

// Inserted arguments are not scanned again, so a "%" inside a file name stays as it is. "%I64u of
// %s" with {"7", "sdb1"} gives "7 of sdb1".
QString FormatText(const QString& format, const QStringList& arguments) {
  QString out;
  qsizetype next = 0;
  for (qsizetype i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    if (format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    qsizetype end = i + 1;
    if (format.mid(end, 3) == "I64") end += 3;
    while (end < format.size() && (format[end] == 'l' || format[end] == 'h')) ++end;
    if (end < format.size() && QStringLiteral("sdumcxS").contains(format[end])) {
      // value() gives an empty string past the end of the list, where operator[] would be out of
      // range.
      out += arguments.value(next++);
      i = end;
    } else {
      // An unsupported conversion keeps its "%", the characters after it follow as plain text, and
      // no argument is used up: "%5d" comes out as "%5d".
      out += format[i];
    }
  }
  return out;
}

QString MarkupSafe(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar ch : text) {
    out += ch;
    // A zero-width space after the bracket: the tag name no longer matches, the text looks the same.
    if (ch == '{' || ch == '<') out += QChar(0x200B);
  }
  return out;
}

void NameControls(QWidget* window) {
  if (window == nullptr) return;
  // The caption's symbol buttons say in the current language what they do.
  for (auto* button : window->findChildren<QAbstractButton*>()) {
    const QString name = button->objectName();
    // The maximise button's text depends on the window's state at this moment, so it goes stale
    // when that state changes until the next call.
    const char* id = name == "closebtn" ? "MSG1343" : name == "minbtn" ? "MSG1340"
                     : name == "maxbtn" ? (button->window()->isMaximized() ? "MSG1342" : "MSG1341")
                                        : nullptr;
    if (id != nullptr && !MessageText(id).isEmpty()) button->setToolTip(MessageText(id));
  }
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    // Without this mark, a button's name set through accessibleTextId would be replaced here by
    // its visible text.
    if (widget->property("accessibleFixed").toBool()) continue;
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      text = MarkupToPlainText(button->text()).trimmed();
    } else if (auto* label = qobject_cast<LabelUI*>(widget)) {
      text = MarkupToPlainText(label->Text()).trimmed();
    } else {
      continue;
    }
    // Empty text counts as a symbol too. This relies on the tool tips set in the loop above; a
    // single character without a tool tip becomes the name itself.
    const bool symbol = text.size() <= 1;
    if (symbol && !widget->toolTip().isEmpty()) text = widget->toolTip();
    if (!text.isEmpty()) widget->setAccessibleName(text);
  }
}

void ApplyToolkitTranslations() {
  // Qt's own dialogs (the file dialogs) speak the language of the language file too.
  static QTranslator* installed = nullptr;
  const QString locale = SectionText(Texts().GetSection("Language"), "Locale");
  // The old translator goes before the early return below, so that switching to English also takes
  // it out.
  if (installed != nullptr) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
  }
  if (locale.isEmpty() || locale == "en" || QCoreApplication::instance() == nullptr) return;
  auto* translator = new QTranslator;
  if (translator->load(QStringLiteral("qtbase_") + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
    installed = translator;
  } else {
    delete translator;
  }
}

QString VolumeName(const session::Source& source) {
  QString name = QString::fromStdString(source.displayName);
  // An image file by its name, not its whole path.
  if (source.isImage) name = name.mid(name.lastIndexOf('/') + 1);
  return name;
}

QString MessageText(const char* id) { return SectionText(Texts().GetSection(shell::kMessagesSection), id); }

void SetTextId(QWidget* widget, const char* textId, const char* accessibleTextId) {
  if (widget == nullptr) return;
  if (textId != nullptr) widget->setProperty("textId", QString::fromLatin1(textId));
  if (accessibleTextId != nullptr) widget->setProperty("accessibleTextId", QString::fromLatin1(accessibleTextId));
  ApplyTextIds(widget);
}

void ApplyTextIds(QWidget* root) {
  if (root == nullptr) return;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  // findChildren leaves out the root itself, and SetTextId depends on the root being handled.
  widgets.prepend(root);
  for (QWidget* widget : widgets) {
    const QString textId = widget->property("textId").toString();
    if (!textId.isEmpty()) {
      const QString text = MessageText(textId.toLatin1().constData());
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
        button->setAccessibleName(text);
      }
    }
    const QString accessibleId = widget->property("accessibleTextId").toString();
    // Runs after the text step, so a separate accessible name wins over the button's text.
    if (!accessibleId.isEmpty()) widget->setAccessibleName(MessageText(accessibleId.toLatin1().constData()));
  }
}

void FitButtonsToTexts(QWidget* window) {
  if (window == nullptr) return;
  for (auto* button : window->findChildren<ButtonUI*>()) {
    // A missing property reads as 0, and such buttons keep their size. Measuring from the stored
    // width lets a button shrink again: with 80 stored, a hint of 95 gives 95, and a later hint of
    // 70 gives 80.
    const int layoutWidth = button->property("layoutWidth").toInt();
    if (layoutWidth <= 0) continue;
    button->setFixedWidth(std::max(layoutWidth, button->sizeHint().width()));
  }
}

void ApplySectionTexts(KitWindow* window, const std::string& section, bool mainWindowRules) {
  if (window == nullptr) return;
  for (const auto& [key, text] : Texts().GetSection(section).Entries()) {
    QObject* control = window->FindControl(QString::fromStdString(key));
    if (control == nullptr) continue;
    auto* widget = qobject_cast<QWidget*>(control);
    const bool wasDisabled = mainWindowRules && widget != nullptr && !widget->isEnabled();
    if (wasDisabled) widget->setEnabled(true);
    // Tree nodes, header items and every control take it as their "text" property.
    control->setProperty("text", QString::fromStdString(text));
    if (wasDisabled) widget->setEnabled(false);
    if (mainWindowRules && widget != nullptr && widget->parentWidget() != nullptr) widget->parentWidget()->update();
  }
  // Comes last because the size hints depend on the new texts.
  FitButtonsToTexts(window);
}

}  // namespace palisade::ui
