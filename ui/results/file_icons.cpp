/*
 * Chooses a picture for each row of the result views and hands it out as a shared QIcon.
 * CategoryIcon, RecordIcon and VolumeIcon each settle on a skin path and end in IconOf, which
 * loads a path from the skin archive on its first use and answers later requests from its map.
 */
#include "ui/results/file_icons.h"

#include <QHash>

#include <string_view>

#include "ui/kit/skin_archive.h"

namespace palisade::ui::results {

namespace {

const char* BaseName(session::Category category) {
  switch (category) {
    case session::Category::kPhoto: return "image";
    case session::Category::kAudio: return "music";
    case session::Category::kVideo: return "video";
    case session::Category::kDocument: return "doc";
    case session::Category::kArchive: return "zip";
    case session::Category::kOthers: break;
  }
  return "default";
}

bool IsProgram(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // Exactly three characters must follow the last dot, which also keeps ext[0] to ext[2] in range:
  // "setup.EXE" has size 9 and its dot at 5, so 9 - 5 = 4.
  if (dot == std::string_view::npos || name.size() - dot != 4) return false;
  const std::string_view ext = name.substr(dot + 1);
  return (ext[0] | 0x20) == 'e' && (ext[1] | 0x20) == 'x' && (ext[2] | 0x20) == 'e';
}

const QIcon& IconOf(const QString& path) {
  // Rows ask for their icon on every paint: each picture is decoded once.
  static QHash<QString, QIcon> icons;
  auto it = icons.find(path);
  if (it == icons.end()) it = icons.insert(path, QIcon(SkinArchive::Instance().Image(path)));
  return *it;
}

}  // namespace

const QIcon& CategoryIcon(session::Category category) {
  return IconOf(QStringLiteral("FileIcon/%1.png").arg(QLatin1String(BaseName(category))));
}

QString RecordIconPath(const FoundFileRecord& record) {
  // Folders return first, so they never get the "_error" picture.
  if (record.IsFolder()) return QStringLiteral("FileIcon/folder.png");
  const char* base = IsProgram(record.Name()) ? "exe" : BaseName(session::CategoryOfFile(record.Name()));
  return QStringLiteral("FileIcon/%1%2.png").arg(QLatin1String(base), QLatin1String(record.LooksIntact() ? "" : "_error"));
}

const QIcon& RecordIcon(const FoundFileRecord& record) { return IconOf(RecordIconPath(record)); }

const QIcon& VolumeIcon() { return IconOf(QStringLiteral("drive.png")); }

}  // namespace palisade::ui::results
