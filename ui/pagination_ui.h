#pragma once
// Page buttons under a paged list: "Prev", at most 11 page options (2 leading, 7 middle,
// 2 trailing, with "..." where pages are left out) and "Next". A click changes the current page
// and sends "updatepage" (wParam = the new page).

#include <QButtonGroup>
#include <QStringList>

#include <vector>

#include "ui/kit/controls.h"

namespace palisade::ui {

class CPaginationUI : public HorizontalLayoutUI {
  Q_OBJECT
 public:
  static constexpr int kMaxPageButtons = 11;
  static constexpr int kLeadingPages = 2;
  static constexpr int kTrailingPages = 2;
  static constexpr int kMiddlePages = 7;

  explicit CPaginationUI(QWidget* parent = nullptr);
  bool SetAttribute(const QString& name, const QString& value) override;

  void SetTotalPages(int total);
  void SetCurrentPage(int page);
  [[nodiscard]] int TotalPages() const { return m_total; }
  [[nodiscard]] int CurrentPage() const { return m_current; }
  // What is shown, left to right: page numbers and "..." (for tests and accessibility).
  [[nodiscard]] QStringList ShownItems() const;
  [[nodiscard]] bool PrevEnabled() const;
  [[nodiscard]] bool NextEnabled() const;

 private:
  void Relayout();
  void GoTo(int page);

  int m_total = 1;
  int m_current = 1;
  ButtonUI* m_prev = nullptr;
  ButtonUI* m_next = nullptr;
  std::vector<OptionUI*> m_pages;
  LabelUI* m_ellipsis[2] = {nullptr, nullptr};
  ControlUI* m_spacers[2] = {nullptr, nullptr};
  QButtonGroup* m_group = nullptr;
};

}  // namespace palisade::ui
