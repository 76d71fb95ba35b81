#pragma once
// The skin: XML layouts and images packed into a ZIP at build time and embedded in the program.
// Read once with libarchive into memory; files are looked up by their path inside the archive,
// with "\" and "/" alike and without regard to case.

#include <QByteArray>
#include <QHash>
#include <QPixmap>
#include <QString>

namespace palisade::ui {

class SkinArchive {
 public:
  // The archive embedded in the program.
  static SkinArchive& Instance();

  // An archive read from ZIP bytes (tests use their own).
  explicit SkinArchive(const QByteArray& zip);

  [[nodiscard]] bool IsValid() const { return !m_files.isEmpty(); }
  [[nodiscard]] bool Contains(const QString& path) const;
  // The file's bytes, or an empty array when the archive lacks it.
  [[nodiscard]] QByteArray File(const QString& path) const;
  // An image of the archive, decoded once; null when missing or not an image. Images are looked up
  // as given, then under "images/".
  [[nodiscard]] QPixmap Image(const QString& path) const;
  [[nodiscard]] QStringList Paths() const { return m_files.keys(); }

  static QString NormalisePath(const QString& path);

 private:
  QHash<QString, QByteArray> m_files;
  mutable QHash<QString, QPixmap> m_images;
};

// The style sheet of the plain Qt controls (lists, trees, fields, buttons of dialogs), from the
// skin's style/views.qss: the skin's colours, and a frame on the control with the keyboard focus.
[[nodiscard]] QString SkinStyleSheet();

}  // namespace palisade::ui
