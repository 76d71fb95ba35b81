#pragma once
// The language texts the windows use, and how a window takes the texts of its section.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

#include "session/source.h"
#include "shell/language_store.h"

namespace palisade::ui {

class KitWindow;
}  // namespace palisade::ui
class QWidget;
namespace palisade::ui {

// The store the windows read: the process-wide one unless another was set (tests use their own).
[[nodiscard]] shell::LanguageStore& Texts();
void UseLanguageStore(shell::LanguageStore* store);

// Loads the toolkit's own translations for the current language (Qt's file dialogs), when installed.
void ApplyToolkitTranslations();

// What the windows call a scanned volume: "sdb1", or an image file's name.
[[nodiscard]] QString VolumeName(const session::Source& source);

// The text of a message id ("MSG0401") of the "Messages" section.
[[nodiscard]] QString MessageText(const char* id);
[[nodiscard]] QString SectionText(shell::TextSection& section, const char* key);

// The message for a count: the singular text for exactly one ("in 1 file"), the plural text
// otherwise, and the plural one too when a language file lacks the singular.
[[nodiscard]] QString CountText(const char* pluralId, const char* singularId, std::uint64_t count);

// A language text with its printf conversions (%s %d %u %c %I64u, in order) replaced by the
// arguments, and "%%" by "%". Missing arguments leave their conversions empty.
[[nodiscard]] QString FormatText(const QString& format, const QStringList& arguments);

// Text from outside (a volume label, a file name) made safe to put into kit markup: a "{" or "<"
// in it cannot open a tag.
[[nodiscard]] QString MarkupSafe(const QString& text);

// Gives every control of the window whose name is a key of the section that key's text, in key
// order; keys that name no control are skipped. With mainWindowRules a disabled control is enabled
// for the change and disabled again, and the parent is repainted.
void ApplySectionTexts(KitWindow* window, const std::string& section, bool mainWindowRules = false);

// Texts set once by code that made its control elsewhere: a widget that carries the message id of
// its text in the property "textId" (and of its accessible name in "accessibleTextId") gets it
// anew after a language switch.
void SetTextId(QWidget* widget, const char* textId, const char* accessibleTextId = nullptr);
void ApplyTextIds(QWidget* root);

// Widens every kit button of the window whose text no longer fits its layout width (a longer
// language), and gives it its layout width back when the text fits again.
void FitButtonsToTexts(QWidget* window);

// Gives every button, option, check box and label of the window the accessible name a screen
// reader announces: its visible text without markup, or its tool tip when the text is a symbol
// ("✕") or empty. Controls that already carry a name of their own ("accessibleFixed") keep it.
// The caption's buttons (close, minimise, maximise) get their tool tips in the current language.
void NameControls(QWidget* window);

}  // namespace palisade::ui
