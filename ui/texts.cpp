#include "ui/texts.h"

#include <QWidget>

#include "ui/kit/kit_window.h"

namespace palisade::ui {
namespace {
shell::LanguageStore* g_store = nullptr;
}  // namespace

shell::LanguageStore& Texts() { return g_store != nullptr ? *g_store : shell::LanguageStore::Instance(); }

void UseLanguageStore(shell::LanguageStore* store) { g_store = store; }

QString SectionText(shell::TextSection& section, const char* key) {
  return QString::fromStdString(shell::GetText(section, key));
}

QString MessageText(const char* id) { return SectionText(Texts().GetSection(shell::kMessagesSection), id); }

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
}

}  // namespace palisade::ui
