#pragma once
// The language texts the windows use, and how a window takes the texts of its section.

#include <QString>

#include <string>

#include "shell/language_store.h"

namespace palisade::ui {

class KitWindow;

// The store the windows read: the process-wide one unless another was set (tests use their own).
[[nodiscard]] shell::LanguageStore& Texts();
void UseLanguageStore(shell::LanguageStore* store);

// The text of a message id ("MSG0401") of the "Messages" section.
[[nodiscard]] QString MessageText(const char* id);
[[nodiscard]] QString SectionText(shell::TextSection& section, const char* key);

// Gives every control of the window whose name is a key of the section that key's text, in key
// order; keys that name no control are skipped. With mainWindowRules a disabled control is enabled
// for the change and disabled again, and the parent is repainted.
void ApplySectionTexts(KitWindow* window, const std::string& section, bool mainWindowRules = false);

}  // namespace palisade::ui
