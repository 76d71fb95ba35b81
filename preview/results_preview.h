#pragma once
// The results page's preview: the file the list's current row names is shown in the page's
// "Preview" pane, its bytes extracted by the engine behind the scan's result.

#include <QObject>

#include <memory>

#include "preview/preview_controller.h"

class QWidget;

namespace palisade::ui::results {
class ResultsView;
}

namespace palisade::preview {

class CPreviewPanel;

class CResultsPreview : public QObject {
  Q_OBJECT
 public:
  // Lives as long as view (its child); panel is the page's pane, owner the window the
  // preparation window is centred over.
  CResultsPreview(QWidget* owner, CPreviewPanel* panel, ui::results::ResultsView& view,
                  document::DocumentContext context);

  [[nodiscard]] CPreviewController& Controller() { return m_controller; }

 private:
  void PreviewCurrent();

  ui::results::ResultsView& m_view;
  CPreviewController m_controller;
  bool m_busy = false;
  bool m_again = false;
  bool m_currentShown = false;  // the current row is previewed (or about to be) since it became current
};

// Gives the results page of owner its preview: the layout's "PreviewEdit" is replaced by a
// preview panel once, and a CResultsPreview follows view. Nullptr when owner has no such pane.
CResultsPreview* AttachResultsPreview(QWidget& owner, ui::results::ResultsView& view);

}  // namespace palisade::preview
