/*
 * Makes room around a window's frame and lets a Qt effect on that frame paint the shadow there.
 */
#include "ui/wnd_shadow.h"

#include <QGraphicsDropShadowEffect>

#include "ui/kit/kit_window.h"

namespace palisade::ui {

void CWndShadow::Create(KitWindow* parent) const {
  if (parent == nullptr || parent->Frame() == nullptr) return;
  const int reach = m_size + qMax(qAbs(m_x), qAbs(m_y));
  // The size without the old margin, so the frame keeps its size and repeated calls do not grow
  // the window. At 320x240 with margin 4 this is 312x232; a reach of 10 then gives 332x252.
  const QSize old = parent->size() - QSize(2 * parent->ShadowMargin(), 2 * parent->ShadowMargin());
  parent->SetShadowMargin(reach);
  parent->resize(old + QSize(2 * reach, 2 * reach));
  auto* effect = new QGraphicsDropShadowEffect(parent->Frame());
  // Qt's blur radius spans the whole soft edge; the sharpness widens it as the kit's kernel does.
  effect->setBlurRadius(qMax(m_size, m_sharpness) * 2.0);
  effect->setOffset(m_x, m_y);
  QColor color = m_color;
  color.setAlpha(m_darkness);
  effect->setColor(color);
  parent->Frame()->setGraphicsEffect(effect);
}

void CWndShadow::Attach(KitWindow* parent, int size, int sharpness, int darkness) {
  CWndShadow shadow;
  shadow.SetSize(size);
  shadow.SetSharpness(sharpness);
  shadow.SetDarkness(darkness);
  shadow.Create(parent);
}

}  // namespace palisade::ui
