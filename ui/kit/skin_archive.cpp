/*
 * Unpacks the embedded ZIP into memory and serves its files and decoded pictures by path. The
 * constructor reads the regular entries into m_files, and later lookups pass their path through
 * NormalisePath so that they meet the stored keys. Image adds a second store, m_images, which
 * fills as pictures are asked for.
 */
#include "ui/kit/skin_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

// Made by the build from skin/ (see ui/CMakeLists.txt).
extern const unsigned char kPalisadeSkinZip[];
extern const unsigned long kPalisadeSkinZipSize;

namespace palisade::ui {

namespace {
// Entries larger than this are not skin files; a damaged archive must not make us allocate wildly.
constexpr la_int64_t kMaxEntryBytes = 32 * 1024 * 1024;
}  // namespace

SkinArchive& SkinArchive::Instance() {
  // fromRawData doesn't copy the bytes; that works because the embedded array lives as long as the
  // program.
  static SkinArchive archive(QByteArray::fromRawData(reinterpret_cast<const char*>(kPalisadeSkinZip),
                                                     static_cast<qsizetype>(kPalisadeSkinZipSize)));
  return archive;
}

QString SkinArchive::NormalisePath(const QString& path) {
  QString normal = path;
  // Backslashes go first so that ".\Images\Logo.PNG" is seen to start with "./" and ends up as
  // "images/logo.png".
  normal.replace('\\', '/');
  while (normal.startsWith("./")) normal.remove(0, 2);
  while (normal.startsWith('/')) normal.remove(0, 1);
  return normal.toLower();
}

SkinArchive::SkinArchive(const QByteArray& zip) {
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
  if (!reader) return;
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_memory(reader.get(), zip.constData(), static_cast<size_t>(zip.size())) != ARCHIVE_OK) return;
  archive_entry* entry = nullptr;
  while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const la_int64_t size = archive_entry_size(entry);
    if (size < 0 || size > kMaxEntryBytes) continue;
    QByteArray data;
    data.resize(static_cast<qsizetype>(size));
    la_ssize_t got = 0;
    // One read may deliver less than asked for, so reading goes on until the entry is complete,
    // ends or fails.
    while (got < size) {
      const la_ssize_t n = archive_read_data(reader.get(), data.data() + got, static_cast<size_t>(size - got));
      if (n <= 0) break;
      got += n;
    }
    // An entry that came up short is left out whole, so m_files holds no truncated files.
    if (got != size) continue;
    m_files.insert(NormalisePath(QString::fromUtf8(archive_entry_pathname(entry))), data);
  }
}

bool SkinArchive::Contains(const QString& path) const { return m_files.contains(NormalisePath(path)); }

QByteArray SkinArchive::File(const QString& path) const { return m_files.value(NormalisePath(path)); }

QPixmap SkinArchive::Image(const QString& path) const {
  QString key = NormalisePath(path);
  if (!m_files.contains(key)) key = "images/" + key;
  if (const auto it = m_images.constFind(key); it != m_images.constEnd()) return *it;
  QPixmap pixmap;
  if (m_files.contains(key)) pixmap.loadFromData(m_files.value(key));
  // A null pixmap is stored as well, so a missing or undecodable picture is not tried again on
  // each request.
  m_images.insert(key, pixmap);
  return pixmap;
}

QString SkinStyleSheet() { return QString::fromUtf8(SkinArchive::Instance().File(QStringLiteral("style/views.qss"))); }

}  // namespace palisade::ui
