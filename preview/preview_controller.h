#pragma once
// The preview of the file selected in the result views: a folder gets its notice; a file is
// extracted in the preparation window and then shown in the panel by kind (picture, document text,
// archive listing, raw bytes) or handed to a media player. The result views only hand it the
// record and the extraction of the engine that found it.

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "document/document_view.h"
#include "preview/media_player.h"
#include "preview/preview_state.h"

class QWidget;

namespace palisade::preview {

class CPreviewPanel;

class CPreviewController : public QObject {
  Q_OBJECT
 public:
  // owner: the window the preparation window is centred over; panel: where the preview goes.
  // context.scanLogFolder is where the temporary files live.
  CPreviewController(QWidget* owner, CPreviewPanel* panel, document::DocumentContext context);
  // Ends the players started here and removes "tmp.avi".
  ~CPreviewController() override;

  // Runs the preview of the record; returns the preparation window's result (0 for a folder,
  // 1 shown, 2 stopped).
  int Preview(const FoundFileRecord& record, const ExtractFunction& extract);

  [[nodiscard]] CMediaPlayer& Player() { return m_player; }
  // Called with each preparation window as it opens (tests drive it; nothing else needs it).
  void SetWindowHook(std::function<void(QWidget*)> hook) { m_windowHook = std::move(hook); }

 private:
  void ShowResult(PreviewState& state);
  void ShowPlaybackFailed();

  QPointer<QWidget> m_owner;
  CPreviewPanel* m_panel;
  document::DocumentContext m_context;
  CMediaPlayer m_player;
  std::string m_lastMedia;
  std::function<void(QWidget*)> m_windowHook;
};

}  // namespace palisade::preview
