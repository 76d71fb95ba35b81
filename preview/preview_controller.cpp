/*
 * Carries one preview from the selected record to the panel or the player. A modal window fills a
 * PreviewState that is local to Preview, and the state is read only after the modal call has
 * returned. Temporary files are removed before Preview returns, except for audio and video, whose
 * path is remembered until the destructor.
 */
#include "preview/preview_controller.h"

#include <unistd.h>

#include <QFileInfo>

#include "preview/preview_panel.h"
#include "preview/preview_process_wnd.h"
#include "ui/message_box.h"
#include "ui/texts.h"

namespace palisade::preview {

CPreviewController::CPreviewController(QWidget* owner, CPreviewPanel* panel, document::DocumentContext context)
    : m_owner(owner), m_panel(panel), m_context(std::move(context)) {
  // The player is looked up once, here; a later change in config.ini does not reach this
  // controller by itself.
  m_player.SetPlayer(FindPlayer(ConfiguredPlayer()));
  connect(&m_player, &CMediaPlayer::PlaybackFailed, this, [this] { ShowPlaybackFailed(); });
}

CPreviewController::~CPreviewController() {
  // The players go first because they read the file removed next.
  m_player.StopAll();
  if (!m_lastMedia.empty()) ::unlink(m_lastMedia.c_str());
}

int CPreviewController::Preview(const FoundFileRecord& record, const ExtractFunction& extract) {
  if (record.IsFolder()) {
    m_panel->Clear();
    m_panel->ShowCentredMessage(ui::MessageText("MSG0904"));
    return 0;
  }
  m_panel->Clear();
  PreviewState state;
  state.record = record;
  // The players let go of "tmp.avi" before an audio or video preview rewrites it.
  if (document::PreviewKindOf(record.Name()).audioVideo) m_player.StopAll();

  auto* window = new CPreviewProcessWnd(state, extract, m_context);
  window->CreateAndCentre(m_owner, kPreviewProcessWidth, kPreviewProcessHeight);
  if (m_windowHook) m_windowHook(window);
  const int result = window->ShowModally();
  window->DestroySelf();
  // With a result other than 1 the panel stays as Clear left it.
  if (result == 1) ShowResult(state);

  // Pictures and documents are not needed once shown; the players still read "tmp.avi".
  if (!state.tempPath.empty()) {
    // Reached after a stop too, since the extraction may have set the path by then.
    if (state.kind.audioVideo) m_lastMedia = state.tempPath;
    else ::unlink(state.tempPath.c_str());
  }
  return result;
}

void CPreviewController::ShowResult(PreviewState& state) {
  using Kind = document::PreviewContent::Kind;
  document::PreviewContent& content = state.content;
  const QString name = QString::fromStdString(std::string(state.record.Name()));
  switch (content.kind) {
    case Kind::kMedia:
      if (!m_player.HasPlayer()) {
        m_panel->ShowCentredMessage(ui::FormatText(ui::MessageText("MSG1335"), {name}));
      } else if (m_player.Play(QString::fromStdString(content.path), content.audio)) {
        m_panel->ShowCentredMessage(ui::FormatText(ui::MessageText("MSG1336"), {name, QFileInfo(m_player.Player().program).fileName()}));
      }
      break;
    case Kind::kPicture:
      // A picture that does not decode falls back to the text prepared with it, and to a notice
      // when there is none.
      if (!m_panel->ShowPicture(QString::fromStdString(content.path), name)) {
        if (!content.text.empty()) m_panel->ShowText(QString::fromStdString(content.text));
        else m_panel->ShowCentredMessage(ui::MessageText("MSG0905"));
      }
      break;
    case Kind::kText:
      if (content.tooLarge) m_panel->ShowCentredMessage(ui::MessageText("MSG1392"));
      else m_panel->ShowText(QString::fromStdString(content.text));
      break;
  }
  // Handed over for each kind, so the hex view can be available even behind a notice. It must come
  // after Preview's Clear, which drops the bytes.
  m_panel->SetBytes(std::move(content.bytes));
}

void CPreviewController::ShowPlaybackFailed() {
  ui::CMessageBox::Show(ui::kMessageBoxError, m_owner, ui::MessageText("MSG1207"));
}

}  // namespace palisade::preview
