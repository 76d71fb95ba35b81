#include "preview/media_player.h"

#include <QFileInfo>
#include <QStandardPaths>

#include "shell/ini_file.h"
#include "shell/program_folder.h"

namespace palisade::preview {

namespace {

// Output kept while waiting for the playing mark.
constexpr qsizetype kWatchedOutput = 10 * 1024 * 1024;

}  // namespace

QString ConfiguredPlayer() {
  const std::string ini = shell::GetProgramDataFolder() + "config.ini";
  return QString::fromStdString(shell::ReadIniString(ini, "Preview", "Player", "", 1024));
}

PlayerChoice FindPlayer(const QString& configuredPlayer) {
  PlayerChoice choice;
  QStringList words = configuredPlayer.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (!words.isEmpty()) {
    const QString named = words.takeFirst();
    const QString path = named.contains(QLatin1Char('/')) ? named : QStandardPaths::findExecutable(named);
    if (!path.isEmpty() && QFileInfo(path).isExecutable()) {
      choice.program = path;
      choice.options = words;
      choice.playingMark = QStringLiteral("%");
      return choice;
    }
  }
  if (const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv")); !mpv.isEmpty()) {
    choice.program = mpv;
    // The status line with the position in percent, which tells that the file plays.
    choice.options = {QStringLiteral("--force-window=yes"), QStringLiteral("--keep-open=no"),
                      QStringLiteral("--term-status-msg=${time-pos} (${percent-pos}%)"),
                      QStringLiteral("--geometry=845x480"),
                      // Not a picture of the folder as a song's cover: "tmp.avi" sits beside "tmp.jpg",
                      // the last picture or PDF page previewed.
                      QStringLiteral("--cover-art-auto=no")};
    choice.playingMark = QStringLiteral("%");
    return choice;
  }
  if (const QString ffplay = QStandardPaths::findExecutable(QStringLiteral("ffplay")); !ffplay.isEmpty()) {
    choice.program = ffplay;
    choice.options = {QStringLiteral("-autoexit"), QStringLiteral("-stats")};
    // ffplay's statistics line carries the clock differences ("M-A:", "A-V:", "M-V:").
    choice.playingMark = QStringLiteral("-");
    return choice;
  }
  return choice;
}

CMediaPlayer::CMediaPlayer(QObject* parent) : QObject(parent) {}

CMediaPlayer::~CMediaPlayer() { StopAll(); }

bool CMediaPlayer::Play(const QString& file, bool audio) {
  if (!HasPlayer()) return false;
  auto* process = new QProcess(this);
  process->setProcessChannelMode(QProcess::MergedChannels);
  process->setProgram(m_player.program);
  QStringList arguments = m_player.options;
  if (audio && m_player.program.endsWith(QStringLiteral("ffplay"))) arguments << QStringLiteral("-nodisp");
  // A video plays without its sound where there is no sound device (mpv would give up on it).
  if (!audio && m_player.program.endsWith(QStringLiteral("mpv"))) arguments << QStringLiteral("--audio-fallback-to-null=yes");
  arguments << QStringLiteral("--") << file;
  if (m_player.program.endsWith(QStringLiteral("ffplay"))) arguments.removeAll(QStringLiteral("--"));
  process->setArguments(arguments);

  auto seen = std::make_shared<QByteArray>();
  auto playing = std::make_shared<bool>(false);
  const QByteArray mark = m_player.playingMark.toUtf8();
  connect(process, &QProcess::readyRead, this, [this, process, seen, playing, mark, file] {
    const QByteArray chunk = process->readAll();  // always drained, so the player never blocks on us
    if (*playing) return;
    seen->append(chunk);
    if (seen->contains(mark)) {
      *playing = true;
      seen->clear();
      emit PlaybackStarted(file);
    } else if (seen->size() > kWatchedOutput) {
      seen->remove(0, seen->size() - mark.size());
    }
  });
  connect(process, &QProcess::finished, this, [this, process, seen, playing, mark, file](int code, QProcess::ExitStatus how) {
    process->deleteLater();
    if (!*playing) {
      seen->append(process->readAll());
      if (seen->contains(mark)) {
        *playing = true;
        emit PlaybackStarted(file);
      }
    }
    if (process->property("stopping").toBool()) return;
    // mpv shows its position once even when it then finds no sound output and gives up: a player
    // that ends on its own with an error (mpv's 1 to 3; 4 is the user's quit) did not play the file.
    if (!*playing || (how == QProcess::NormalExit && code >= 1 && code <= 3)) emit PlaybackFailed(file);
  });
  process->start();
  if (!process->waitForStarted(5000)) {
    process->deleteLater();
    return false;
  }
  m_players.emplace_back(process);
  return true;
}

void CMediaPlayer::StopAll() {
  for (const QPointer<QProcess>& process : m_players) {
    if (process == nullptr || process->state() == QProcess::NotRunning) continue;
    process->setProperty("stopping", true);
    process->kill();  // only this process, which we started
    process->waitForFinished(3000);
  }
  m_players.clear();
}

int CMediaPlayer::RunningCount() const {
  int count = 0;
  for (const QPointer<QProcess>& process : m_players)
    if (process != nullptr && process->state() != QProcess::NotRunning) ++count;
  return count;
}

}  // namespace palisade::preview
