#pragma once
// The results page's "Thumbnails" switch: beside the file list's name filter, it swaps the list for
// a grid of the list's photos (the same type, folder and name filter, in the list's order). Ticks
// are the list's own: a tick in the grid goes through the list's model to the session's tick set,
// and every tick change repaints the grid. The cell made current is made the list's current row,
// so the preview pane shows it. The pictures are cached in the scan's folder when it has one.

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QStackedWidget;

namespace palisade::ui::results {
class ResultsView;
}

namespace palisade::preview {

class CThumbnailGridUI;

class CResultsThumbnails : public QObject {
  Q_OBJECT
 public:
  // Gives the cache folder (the scan's folder, or "" for no cache on disk) when the grid is first shown.
  using CacheFolderFunction = std::function<std::string()>;
  // Lives as long as view (its child); stack holds the file list, button is the switch.
  CResultsThumbnails(ui::results::ResultsView& view, QStackedWidget* stack, QAbstractButton* button,
                     CacheFolderFunction cacheFolder);

  [[nodiscard]] CThumbnailGridUI* Grid() const { return m_grid; }
  [[nodiscard]] QAbstractButton* Button() const { return m_button; }
  // The list row each cell shows.
  [[nodiscard]] const std::vector<int>& Rows() const { return m_rows; }
  void SetShown(bool on);

 private:
  void Refill();
  void RefreshTicks();

  ui::results::ResultsView& m_view;
  QStackedWidget* m_stack;
  QAbstractButton* m_button;
  CThumbnailGridUI* m_grid;
  CacheFolderFunction m_cacheFolder;
  std::vector<int> m_rows;
  bool m_stale = true;        // the list changed while the grid was hidden
  bool m_ticksStale = false;  // ticks changed while the grid was hidden
};

// Puts the switch on the results page of view: the file list moves into a stack with the grid, the
// "Thumbnails" button goes after the name filter. Nullptr when the page is not laid out as expected.
CResultsThumbnails* AttachResultsThumbnails(ui::results::ResultsView& view);

// The scan folder of the result view shows ("" when the scan kept none).
[[nodiscard]] std::string ScanFolderOfView(ui::results::ResultsView& view);

}  // namespace palisade::preview
