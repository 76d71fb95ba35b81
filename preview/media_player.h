#pragma once
// Audio and video previews are played by an outside player (mpv, else ffplay), found on PATH or
// named in config.ini. Only players started here are ever ended. A player that never shows it is
// playing (for mpv: no "%" in its progress output before it ends) makes the preview report that
// the file could not be played.

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

namespace palisade::preview {

struct PlayerChoice {
  QString program;      // full path; empty when no player is installed
  QStringList options;  // placed before the file
  QString playingMark;  // output text that shows the file plays
};

// The player named in config.ini ([Preview] Player=, a program name or path, options after it
// separated by blanks) when it is there, else mpv, else ffplay from PATH.
[[nodiscard]] PlayerChoice FindPlayer(const QString& configuredPlayer = {});
// The [Preview] Player= value of config.ini in the program's data folder ("" when not set).
[[nodiscard]] QString ConfiguredPlayer();

class CMediaPlayer : public QObject {
  Q_OBJECT
 public:
  explicit CMediaPlayer(QObject* parent = nullptr);
  ~CMediaPlayer() override;  // ends the players still running

  void SetPlayer(PlayerChoice player) { m_player = std::move(player); }
  [[nodiscard]] const PlayerChoice& Player() const { return m_player; }
  [[nodiscard]] bool HasPlayer() const { return !m_player.program.isEmpty(); }

  // Starts the player on the file (argv, no shell) and watches its output; false when no
  // player is installed or it could not start.
  bool Play(const QString& file, bool audio);
  // Ends every player started here and waits until they are gone (they hold "tmp.avi").
  void StopAll();
  [[nodiscard]] int RunningCount() const;

 signals:
  // The player ended, or its output closed, before it showed it was playing.
  void PlaybackFailed(const QString& file);
  void PlaybackStarted(const QString& file);

 private:
  PlayerChoice m_player;
  std::vector<QPointer<QProcess>> m_players;
};

}  // namespace palisade::preview
