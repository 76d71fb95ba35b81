#include "document/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <memory>

#include "platform/error_codes.h"

namespace palisade::document {

namespace {

using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// Where a listing reads from: a buffer, or a file (so a large archive is never read whole).
struct ListingSource {
  std::span<const std::uint8_t> data;
  const std::string* path = nullptr;
};

ArchivePtr OpenSource(const ListingSource& source, bool raw) {
  ArchivePtr a(archive_read_new());
  if (!a) return a;
  archive_read_support_filter_all(a.get());
  if (raw) {
    archive_read_support_format_raw(a.get());
  } else {
    archive_read_support_format_all(a.get());
  }
  const int rc = source.path != nullptr ? archive_read_open_filename(a.get(), source.path->c_str(), 65536)
                                        : archive_read_open_memory(a.get(), source.data.data(), source.data.size());
  if (rc != ARCHIVE_OK) a.reset();
  return a;
}

std::string EntryLine(archive_entry* entry) {
  char line[96];
  const long long size = archive_entry_size_is_set(entry) ? static_cast<long long>(archive_entry_size(entry)) : -1;
  char when[32] = "                ";
  if (archive_entry_mtime_is_set(entry)) {
    const std::time_t t = archive_entry_mtime(entry);
    std::tm tm{};
    if (::gmtime_r(&t, &tm) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tm);
  }
  if (size >= 0) {
    std::snprintf(line, sizeof line, "%12lld  %-16s  ", size, when);
  } else {
    std::snprintf(line, sizeof line, "%12s  %-16s  ", "", when);
  }
  const char* name = archive_entry_pathname_utf8(entry);
  if (name == nullptr) name = archive_entry_pathname(entry);
  std::string text = line;
  text += name != nullptr ? name : "?";
  if (archive_entry_filetype(entry) == AE_IFDIR && !text.ends_with('/')) text += '/';
  text += '\n';
  return text;
}

std::int32_t List(const struct ListingSource& source, std::string& listing, std::size_t maxEntries);

}  // namespace

void ArchiveFree::operator()(archive* a) const { archive_read_free(a); }

std::vector<std::string> ZipMemberNames(std::span<const std::uint8_t> data, MemberFilter wanted,
                                        const MemberLimits& limits) {
  std::vector<std::string> names;
  ArchivePtr a(archive_read_new());
  if (!a) return names;
  archive_read_support_format_zip(a.get());
  if (archive_read_open_memory(a.get(), data.data(), data.size()) != ARCHIVE_OK) return names;
  archive_entry* entry = nullptr;
  for (std::size_t seen = 0; seen < limits.maxMembers; ++seen) {
    if (archive_read_next_header(a.get(), &entry) != ARCHIVE_OK) break;
    const char* name = archive_entry_pathname(entry);
    if (name != nullptr && wanted(name)) names.emplace_back(name);
  }
  return names;
}

ZipMemberReader::ZipMemberReader(std::span<const std::uint8_t> data, std::string_view name,
                                 const MemberLimits& limits) {
  ArchivePtr a(archive_read_new());
  if (!a) return;
  archive_read_support_format_zip(a.get());
  if (archive_read_open_memory(a.get(), data.data(), data.size()) != ARCHIVE_OK) return;
  archive_entry* entry = nullptr;
  for (std::size_t seen = 0; seen < limits.maxMembers; ++seen) {
    if (archive_read_next_header(a.get(), &entry) != ARCHIVE_OK) return;
    const char* entryName = archive_entry_pathname(entry);
    if (entryName != nullptr && name == entryName) {
      m_archive.reset(a.release());
      m_left = limits.maxMemberBytes;
      return;
    }
  }
}

std::size_t ZipMemberReader::Read(char* buffer, std::size_t size) {
  if (!m_archive || m_left == 0) return 0;
  const la_ssize_t n = archive_read_data(m_archive.get(), buffer, std::min(size, m_left));
  if (n <= 0) {
    m_left = 0;
    return 0;
  }
  m_left -= static_cast<std::size_t>(n);
  return static_cast<std::size_t>(n);
}

namespace {

std::int32_t List(const ListingSource& source, std::string& listing, std::size_t maxEntries) {
  for (const bool raw : {false, true}) {
    ArchivePtr a = OpenSource(source, raw);
    if (!a) continue;
    std::string lines;
    std::size_t count = 0;
    bool more = false;
    archive_entry* entry = nullptr;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
      if (count == maxEntries) {
        more = true;
        break;
      }
      if (raw) {
        // A lone compressed file: its member is the data itself, when a filter undid something.
        if (archive_filter_count(a.get()) < 2) break;
        char probe[1];
        if (archive_read_data(a.get(), probe, sizeof probe) < 0) break;
      }
      lines += EntryLine(entry);
      ++count;
      if (!raw) archive_read_data_skip(a.get());
    }
    if (count == 0) continue;
    listing = "        Size  Modified          Name\n";
    listing += kListingRule;
    listing += "-----------------------------\n";
    listing += lines;
    if (more) listing += "... (more entries not listed)\n";
    else if (rc == ARCHIVE_FATAL) listing += "... (the archive is damaged from here on)\n";
    return kErrorSuccess;
  }
  return kErrorInvalidParameter;
}

}  // namespace

std::int32_t ListArchive(std::span<const std::uint8_t> archive, std::string& listing, std::size_t maxEntries) {
  return List(ListingSource{archive, nullptr}, listing, maxEntries);
}

std::int32_t ListArchiveFile(const std::string& path, std::string& listing, std::size_t maxEntries) {
  return List(ListingSource{{}, &path}, listing, maxEntries);
}

bool ReadWholeFile(const std::string& path, std::size_t limit, std::string& data) {
  data.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return false;
  }
  data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t filled = 0;
  while (filled < data.size()) {
    const ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(filled);
  return true;
}

}  // namespace palisade::document
