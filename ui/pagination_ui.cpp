/*
 * Shows a row of page buttons between a previous and a next button, shortening long ranges with
 * ellipses. The buttons are made once in the constructor; Relayout gives them new numbers and
 * places after each change of the page or the total. Clicks go through GoTo, which also sends
 * "updatepage", while the two setters only redraw.
 */
#include "ui/pagination_ui.h"

#include "ui/texts.h"

#include <QBoxLayout>

#include "ui/kit/kit_window.h"

namespace palisade::ui {
namespace {

void StylePageButton(ButtonUI* button) {
  // A click on a page button leaves the keyboard focus where it was.
  button->setFocusPolicy(Qt::NoFocus);
  ControlLook& look = button->Look();
  look.textColor = QColor::fromRgba(0xFF505050);
  look.bkColor = QColor::fromRgba(0xFFF3F3F3);
  look.hotBkColor = QColor::fromRgba(0xFFE6EEF5);
  look.selectedBkColor = QColor::fromRgba(0xFF1E88D4);
  look.selectedTextColor = QColor(Qt::white);
  look.borderSize = 1;
  look.borderColor = QColor::fromRgba(0xFFDDDDDD);
  look.selectedBorderColor = QColor::fromRgba(0xFF1E88D4);
  look.borderRound = 3;
  look.align = Qt::AlignCenter;
}

}  // namespace

CPaginationUI::CPaginationUI(QWidget* parent) : HorizontalLayoutUI(parent) {
  setProperty("kitClass", "PaginationUI");
  Box()->setSpacing(4);
  m_group = new QButtonGroup(this);
  m_group->setObjectName(QStringLiteral("PAGINATION"));
  m_group->setExclusive(true);

  m_spacers[0] = new ControlUI(this);
  m_prev = new ButtonUI(this);
  m_prev->setText(MessageText("MSG1328"));
  m_prev->setFixedWidth(30 + 14);
  StylePageButton(m_prev);
  // A fixed pool of buttons. The shortened rows in Relayout take 11 of them, so kMaxPageButtons
  // must not be less than 11.
  for (int i = 0; i < kMaxPageButtons; ++i) {
    auto* page = new OptionUI(this);
    page->setFixedWidth(32);
    StylePageButton(page);
    m_group->addButton(page);
    m_pages.push_back(page);
    // The number is read at the time of the click, because Relayout gives the same button
    // different pages.
    connect(page, &QAbstractButton::clicked, this, [this, page] { GoTo(page->property("page").toInt()); });
  }
  for (auto*& ellipsis : m_ellipsis) {
    ellipsis = new LabelUI(this);
    ellipsis->setFixedWidth(16);
    ellipsis->SetText(QStringLiteral("..."));
    ellipsis->Look().borderSize = 1;
    ellipsis->Look().borderColor = QColor::fromRgba(0xFFFFFFFF);
    ellipsis->Look().align = Qt::AlignCenter;
    ellipsis->Look().textColor = QColor::fromRgba(0xFF505050);
    ellipsis->hide();
  }
  m_next = new ButtonUI(this);
  m_next->setText(MessageText("MSG1329"));
  m_next->setFixedWidth(30 + 14);
  StylePageButton(m_next);
  m_spacers[1] = new ControlUI(this);
  connect(m_prev, &QAbstractButton::clicked, this, [this] { GoTo(m_current - 1); });
  connect(m_next, &QAbstractButton::clicked, this, [this] { GoTo(m_current + 1); });
  for (QWidget* child : std::initializer_list<QWidget*>{m_spacers[0], m_prev}) AddChild(child);
  for (OptionUI* page : m_pages) AddChild(page);
  for (LabelUI* ellipsis : m_ellipsis) AddChild(ellipsis);
  AddChild(m_next);
  AddChild(m_spacers[1]);
  Relayout();
}

bool CPaginationUI::SetAttribute(const QString& name, const QString& value) {
  if (name == "totalpages") {
    SetTotalPages(value.toInt());
  } else if (name == "currentpage") {
    SetCurrentPage(value.toInt());
  } else {
    return HorizontalLayoutUI::SetAttribute(name, value);
  }
  return true;
}

void CPaginationUI::SetTotalPages(int total) {
  // There is at least one page, even for a total of 0, and the current page is pulled into range:
  // going from 20 pages to 5 while on page 12 lands on page 5.
  m_total = qMax(1, total);
  m_current = qBound(1, m_current, m_total);
  Relayout();
}

void CPaginationUI::SetCurrentPage(int page) {
  // Limited to the total known now, so a page beyond it needs SetTotalPages first.
  m_current = qBound(1, page, m_total);
  Relayout();
}

bool CPaginationUI::PrevEnabled() const { return m_prev->isEnabled(); }
bool CPaginationUI::NextEnabled() const { return m_next->isEnabled(); }

void CPaginationUI::GoTo(int page) {
  if (page < 1 || page > m_total) return;
  m_current = page;
  Relayout();
  // Sent after the row is up to date, so a receiver that asks for the page sees the new one.
  // Clicking the current page sends it too.
  KitWindow::SendNotify(this, QStringLiteral("updatepage"), m_current);
}

void CPaginationUI::Relayout() {
  // The sequence to show: page numbers, 0 for an ellipsis.
  std::vector<int> items;
  const int t = m_total;
  const int c = m_current;
  const auto pages = [&items](int from, int to) {
    for (int p = from; p <= to; ++p) items.push_back(p);
  };
  // With 20 pages, page 4 shows 1 to 9, an ellipsis, 19 and 20; page 10 shows 1, 2, an ellipsis, 7
  // to 13, an ellipsis, 19 and 20; page 15 shows 1, 2, an ellipsis and 12 to 20. The middle form
  // starts at page 7, where its run begins at 4, so that the first ellipsis hides at least page 3.
  if (t <= kMaxPageButtons) {
    pages(1, t);
  } else if (c <= 6) {
    pages(1, 9);
    items.push_back(0);
    pages(t - 1, t);
  } else if (c < t - 5) {
    pages(1, 2);
    items.push_back(0);
    pages(c - 3, c + 3);
    items.push_back(0);
    pages(t - 1, t);
  } else {
    pages(1, 2);
    items.push_back(0);
    pages(t - 8, t);
  }

  QBoxLayout* box = Box();
  std::vector<QWidget*> order = {m_spacers[0], m_prev};
  std::size_t nextPage = 0;
  int nextEllipsis = 0;
  for (const int item : items) {
    if (item == 0) {
      order.push_back(m_ellipsis[nextEllipsis++]);
      continue;
    }
    OptionUI* page = m_pages[nextPage++];
    page->setText(QString::number(item));
    page->setProperty("page", item);
    // In an exclusive group the checked button cannot be unchecked directly; it loses its mark
    // when the current page's button is checked.
    page->setChecked(item == c);
    order.push_back(page);
  }
  for (std::size_t i = nextPage; i < m_pages.size(); ++i) m_pages[i]->hide();
  for (int i = nextEllipsis; i < 2; ++i) m_ellipsis[i]->hide();
  order.push_back(m_next);
  order.push_back(m_spacers[1]);
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Taking each widget out and putting it back at index i leaves the row in the new order. The
    // two spacers have stretch 1 and share the free width, which centres the buttons.
    box->removeWidget(order[i]);
    box->insertWidget(static_cast<int>(i), order[i], order[i] == m_spacers[0] || order[i] == m_spacers[1] ? 1 : 0);
    // (the layout's closing stretch stays behind the last spacer)
    order[i]->show();
  }
  m_prev->setEnabled(c > 1);
  m_next->setEnabled(c < t);
}

QStringList CPaginationUI::ShownItems() const {
  QStringList shown;
  const QBoxLayout* box = Box();
  for (int i = 0; i < box->count(); ++i) {
    QWidget* widget = box->itemAt(i)->widget();
    // isHidden tells only whether a widget was hidden on purpose, so the list is right even before
    // the window is shown. Layout items without a widget, such as a stretch, are skipped.
    if (widget == nullptr || widget->isHidden()) continue;
    if (auto* page = qobject_cast<OptionUI*>(widget)) shown << page->text();
    else if (auto* label = qobject_cast<LabelUI*>(widget)) shown << label->Text();
  }
  return shown;
}

}  // namespace palisade::ui
