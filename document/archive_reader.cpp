/*
 * Lists the contents of archives as text, and reads single members out of zip data, through
 * libarchive. A listing goes through ListingReader, which feeds libarchive from a buffer or a file
 * by callbacks and checks time, unpacked size and cancellation as it does so. List drives it in up
 * to two passes, first for real archive formats and then for a lone compressed file, both on one
 * budget. The zip functions work directly on data in memory and are bounded by member count and
 * member size instead. ReadWholeFile stands apart and loads a regular file up to a size limit.
 */
#include "document/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/error_codes.h"
#include "platform/file.h"

namespace palisade::document {

namespace {

using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// Where a listing reads from (a buffer, or a file read as it goes, so that a large archive is never
// read whole) and what it may spend. libarchive is handed the data in pieces, and each hand-out
// first looks at the budget; once the data unpacks to hundreds of times its size the pieces are
// a few bytes (16 bytes of packed zeros unpack to some 12 MiB), so that such data is stopped
// within a fraction of a second of its limit or of Cancel, even inside one entry.
class ListingReader {
 public:
  // The clock starts here, so both passes of List share one time limit. The data and the limits
  // are borrowed and must outlive the reader. A path that cannot be opened leaves m_fd at -1,
  // which Open answers with an empty pointer.
  ListingReader(std::span<const std::uint8_t> data, const std::string* path, const ListingLimits& limits)
      : m_data(data), m_limits(limits), m_start(std::chrono::steady_clock::now()) {
    if (path != nullptr) m_fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~ListingReader() {
    if (m_fd >= 0) ::close(m_fd);
  }
  ListingReader(const ListingReader&) = delete;
  ListingReader& operator=(const ListingReader&) = delete;

  // Rewinds to the start of the data so that the same reader can serve a second pass; the start
  // time and any stop reason are kept. The archive returned calls back into this reader, so it
  // must be freed before the reader goes.
  ArchivePtr Open(bool raw) {
    if (m_data.data() == nullptr && m_fd < 0) return {};
    m_offset = 0;
    m_held = m_handed = 0;
    m_piece = 8;
    if (m_fd >= 0 && ::lseek(m_fd, 0, SEEK_SET) != 0) return {};
    ArchivePtr a(archive_read_new());
    if (!a) return a;
    archive_read_support_filter_all(a.get());
    // The raw format accepts any data as a single entry, so it gets a pass of its own; beside the
    // real formats it could claim data that is merely damaged or unknown.
    if (raw) archive_read_support_format_raw(a.get());
    else archive_read_support_format_all(a.get());
    // Set before the archive is opened, because opening already calls Read, which looks at the
    // filter counters. The caller owns the archive, so Stop may be called only while that archive
    // is alive.
    m_archive = a.get();
    archive_read_set_callback_data(a.get(), this);
    archive_read_set_read_callback(a.get(), &ListingReader::Read);
    archive_read_set_skip_callback(a.get(), &ListingReader::Skip);
    archive_read_set_seek_callback(a.get(), &ListingReader::Seek);
    if (archive_read_open1(a.get()) != ARCHIVE_OK) a.reset();
    return a;
  }

  // Why the listing must stop now ("" while it may go on); kept once given.
  const std::string& Stop() {
    // The first reason found stays, so later calls, even in a second pass, give the same answer.
    // Cancelling is tested before the time, and the time before the unpacked size.
    if (!m_stop.empty()) return m_stop;
    if (m_limits.cancelled && m_limits.cancelled()) {
      m_cancelled = true;
      m_stop = "cancelled";
    } else if (std::chrono::steady_clock::now() - m_start > std::chrono::milliseconds(m_limits.maxMilliseconds)) {
      char seconds[32];
      // %g drops needless zeros: 1500 ms reads as 1.5 and 2000 ms as 2.
      std::snprintf(seconds, sizeof seconds, "%g", m_limits.maxMilliseconds / 1000.0);
      m_stop = std::string("reading the archive took longer than ") + seconds + " seconds";
    } else if (m_archive != nullptr && archive_filter_count(m_archive) > 1 &&
               static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_filter_bytes(m_archive, 0))) >
                   m_limits.maxUnpackedBytes) {
      // Applies only when a compression filter is at work, since libarchive counts the plain data
      // source as one filter too. The byte count may be negative when unknown and is then taken as
      // 0, not as a huge unsigned number.
      m_stop = "the archive unpacks to more than " + std::to_string(m_limits.maxUnpackedBytes >> 20) + " MiB";
    }
    return m_stop;
  }
  [[nodiscard]] bool Cancelled() const { return m_cancelled; }

 private:
  // Small pieces at first and while the data unpacks to hundreds of times its size, growing to
  // 4 KiB for data that does not.
  std::size_t HandOut() {
    // Filter -1 is the packed end of the chain and filter 0 the unpacked end. With 1,000 bytes in
    // and 300,000 out the ratio is 300, so the next piece is 16 bytes. Otherwise the piece doubles
    // from its last size: 16, 32, 64 and so on up to 4096. Testing packed first avoids a division
    // by zero before anything was read.
    const la_int64_t packed = m_archive != nullptr ? archive_filter_bytes(m_archive, -1) : 0;
    const la_int64_t unpacked = m_archive != nullptr ? archive_filter_bytes(m_archive, 0) : 0;
    if (packed > 0 && unpacked / packed > 256) m_piece = 16;
    else m_piece = std::min<std::size_t>(4096, m_piece * 2);
    return m_piece;
  }

  static la_ssize_t Read(archive* a, void* user, const void** buffer) {
    auto* self = static_cast<ListingReader*>(user);
    // A stop is reported as a read error, which makes libarchive give up even in the middle of an
    // entry.
    if (!self->Stop().empty()) {
      archive_set_error(a, ECANCELED, "%s", self->m_stop.c_str());
      return -1;
    }
    const std::size_t piece = self->HandOut();
    if (self->m_fd < 0) {
      // At the end of the data this comes to 0, which libarchive takes as the end of the file.
      const std::size_t n = std::min(piece, self->m_data.size() - std::min(self->m_data.size(), self->m_offset));
      *buffer = self->m_data.data() + self->m_offset;
      self->m_offset += n;
      return static_cast<la_ssize_t>(n);
    }
    // The buffer is refilled only when everything in it was handed out, because libarchive may go
    // on using the last piece until the next call. A read of 0 bytes leaves nothing held and so
    // reports the end.
    if (self->m_handed == self->m_held) {
      ssize_t n = 0;
      do n = ::read(self->m_fd, self->m_buffer, sizeof self->m_buffer);
      while (n < 0 && errno == EINTR);
      if (n < 0) {
        archive_set_error(a, errno, "read error");
        return -1;
      }
      self->m_held = static_cast<std::size_t>(n);
      self->m_handed = 0;
    }
    const std::size_t n = std::min(piece, self->m_held - self->m_handed);
    *buffer = self->m_buffer + self->m_handed;
    self->m_handed += n;
    return static_cast<la_ssize_t>(n);
  }

  // Passes over data the format does not need (a zip member's packed bytes) without reading it.
  static la_int64_t Skip(archive*, void* user, la_int64_t request) {
    // Returning less than was asked is allowed; libarchive reads its way over the rest.
    auto* self = static_cast<ListingReader*>(user);
    if (request <= 0) return 0;
    const auto wanted = static_cast<std::uint64_t>(request);
    if (self->m_fd < 0) {
      const std::uint64_t n = std::min<std::uint64_t>(wanted, self->m_data.size() - std::min(self->m_data.size(), self->m_offset));
      self->m_offset += static_cast<std::size_t>(n);
      return static_cast<la_int64_t>(n);
    }
    // What is held is passed over first, then the file is sought.
    const std::uint64_t held = std::min<std::uint64_t>(wanted, self->m_held - self->m_handed);
    // With 65,536 bytes held and 16 handed out, a request for 100,000 takes 65,520 from the buffer
    // and leaves 34,480 for the seek.
    self->m_handed += static_cast<std::size_t>(held);
    std::uint64_t skipped = held;
    if (skipped < wanted) {
      struct stat st {};
      const off_t here = ::lseek(self->m_fd, 0, SEEK_CUR);
      if (here < 0 || ::fstat(self->m_fd, &st) != 0) return static_cast<la_int64_t>(skipped);
      // lseek would go past the end of the file without complaint, and a cut-off archive would
      // then seem complete. Capping the step at what remains lets the shortage show: 100 bytes
      // before the end, a request for 500 skips 100.
      const std::uint64_t room = static_cast<std::uint64_t>(std::max<off_t>(0, st.st_size - here));
      const std::uint64_t step = std::min(wanted - skipped, room);
      if (::lseek(self->m_fd, static_cast<off_t>(step), SEEK_CUR) < 0) return static_cast<la_int64_t>(skipped);
      skipped += step;
    }
    return static_cast<la_int64_t>(skipped);
  }

  // Moves the reading to a place of the data (7-Zip keeps its directory at the end).
  static la_int64_t Seek(archive*, void* user, la_int64_t offset, int whence) {
    auto* self = static_cast<ListingReader*>(user);
    if (self->m_fd >= 0) {
      // The position libarchive means is past what it was handed, not past what was read ahead.
      if (whence == SEEK_CUR) offset -= static_cast<la_int64_t>(self->m_held - self->m_handed);
      // The read-ahead belongs to the old position and is dropped, but only after the correction
      // above has used it. With 65,536 bytes read and 16 handed out, a move of +100 becomes
      // -65,420 and lands at 116.
      self->m_held = self->m_handed = 0;
      const off_t at = ::lseek(self->m_fd, static_cast<off_t>(offset), whence);
      return at < 0 ? ARCHIVE_FATAL : static_cast<la_int64_t>(at);
    }
    const auto size = static_cast<la_int64_t>(self->m_data.size());
    const la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<la_int64_t>(self->m_offset) : size;
    const la_int64_t at = base + offset;
    // The very end is a valid place, from which Read gives 0 bytes; anything outside the data is
    // refused.
    if (at < 0 || at > size) return ARCHIVE_FATAL;
    self->m_offset = static_cast<std::size_t>(at);
    return at;
  }

  std::span<const std::uint8_t> m_data;
  // A value of -1 means reading from m_data.
  int m_fd = -1;
  const ListingLimits& m_limits;
  std::chrono::steady_clock::time_point m_start;
  archive* m_archive = nullptr;
  // Position in m_data; a file's position is kept by the descriptor together with the two counts
  // below.
  std::size_t m_offset = 0;
  char m_buffer[65536];
  // m_handed never exceeds m_held; the bytes between them were read ahead but not yet given to
  // libarchive.
  std::size_t m_held = 0, m_handed = 0;
  std::size_t m_piece = 8;
  std::string m_stop;
  bool m_cancelled = false;
};

std::string EntryLine(archive_entry* entry) {
  char line[96];
  // -1 marks a size the archive does not state, which leaves the column blank, while a true size
  // of 0 is printed.
  const long long size = archive_entry_size_is_set(entry) ? static_cast<long long>(archive_entry_size(entry)) : -1;
  // Sixteen blanks, the width of a formatted date and time, keep the names aligned when there is
  // no time.
  char when[32] = "                ";
  if (archive_entry_mtime_is_set(entry)) {
    const std::time_t t = archive_entry_mtime(entry);
    std::tm tm{};
    // UTC is used, so a listing does not depend on the machine's time zone.
    if (::gmtime_r(&t, &tm) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tm);
  }
  if (size >= 0) {
    std::snprintf(line, sizeof line, "%12lld  %-16s  ", size, when);
  } else {
    std::snprintf(line, sizeof line, "%12s  %-16s  ", "", when);
  }
  const char* name = archive_entry_pathname_utf8(entry);
  // The UTF-8 form is null when the name cannot be converted; the name as stored is used then.
  if (name == nullptr) name = archive_entry_pathname(entry);
  std::string text = line;
  text += name != nullptr ? name : "?";
  if (archive_entry_filetype(entry) == AE_IFDIR && !text.ends_with('/')) text += '/';
  text += '\n';
  return text;
}


}  // namespace

void ArchiveFree::operator()(archive* a) const { archive_read_free(a); }

// maxMembers bounds the headers looked at, not the names returned. A header that does not read
// cleanly ends the walk, and the names gathered so far are returned.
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

// Stops at the first member whose name matches exactly and leaves the archive standing at its
// data. Without a match m_archive stays empty and Read gives 0. libarchive reads from the caller's
// memory without copying it, so the data must outlive this object.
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

// Returns 0 for the end, an error, a missing member and a spent limit alike. With a limit of 100
// and a 64-byte buffer, a longer member can yield 64 bytes, then 36, then 0.
std::size_t ZipMemberReader::Read(char* buffer, std::size_t size) {
  if (!m_archive || m_left == 0) return 0;
  const la_ssize_t n = archive_read_data(m_archive.get(), buffer, std::min(size, m_left));
  if (n <= 0) {
    // Makes every later call return 0 without touching the archive again.
    m_left = 0;
    return 0;
  }
  m_left -= static_cast<std::size_t>(n);
  return static_cast<std::size_t>(n);
}

namespace {

// The listing is written only on success; on cancellation or failure the caller's string is left
// as it was.
std::int32_t List(ListingReader& reader, const ListingLimits& limits, std::string& listing) {
  for (const bool raw : {false, true}) {
    ArchivePtr a = reader.Open(raw);
    if (!a) {
      if (reader.Cancelled()) return ScanCancelled;
      continue;
    }
    std::string lines;
    std::size_t count = 0;
    std::size_t more = 0;  // entries past the cap, counted while the budget lasts
    archive_entry* entry = nullptr;
    int rc = ARCHIVE_OK;
    // A warning still comes with a usable entry, so it is listed like any other.
    while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
      if (raw) {
        // A lone compressed file: its member is the data itself, when a filter undid something.
        if (archive_filter_count(a.get()) < 2) break;
        char probe[1];
        // Reading one byte shows whether the filter can really unpack the data. An empty
        // compressed file gives 0 here and is still listed.
        if (archive_read_data(a.get(), probe, sizeof probe) < 0) break;
      }
      if (count < limits.maxEntries) {
        lines += EntryLine(entry);
        ++count;
      } else {
        ++more;
      }
      if (!raw && archive_read_data_skip(a.get()) == ARCHIVE_FATAL) {
        // Remembered so that the closing note can say the archive is damaged, although this
        // entry's header was readable.
        rc = ARCHIVE_FATAL;
        break;
      }
    }
    if (reader.Cancelled()) return ScanCancelled;
    // Asked once more while the archive is alive, so a limit passed by the last read is noticed.
    // If a limit struck before any entry, the result is a heading with the reason, not an error.
    const std::string stop = reader.Stop();
    if (count == 0 && stop.empty()) continue;
    listing = "        Size  Modified          Name\n";
    listing += kListingRule;
    listing += "-----------------------------\n";
    listing += lines;
    // One closing note at most, a stop taking precedence over the entry cap and the cap over
    // damage. With a cap of 1000 and 1200 entries the note says 200 more, or at least 200 if the
    // count was cut short.
    if (!stop.empty() && more > 0) {
      listing += "... and at least " + std::to_string(more) + " more (" + stop + ")\n";
    } else if (!stop.empty()) {
      listing += "... and more, not listed (" + stop + ")\n";
    } else if (more > 0) {
      listing += "... and " + std::to_string(more) + " more (a listing shows at most " + std::to_string(limits.maxEntries) +
                 " entries)\n";
    } else if (rc == ARCHIVE_FATAL) {
      listing += "... (the archive is damaged from here on)\n";
    }
    return kErrorSuccess;
  }
  // Neither pass gave an entry: the data could not be opened, is no known archive, or is not
  // compressed.
  return kErrorInvalidParameter;
}

}  // namespace

std::int32_t ListArchive(std::span<const std::uint8_t> archive, std::string& listing, const ListingLimits& limits) {
  ListingReader reader(archive, nullptr, limits);
  return List(reader, limits, listing);
}

// A file that cannot be opened ends in the same error code as data that is no archive.
std::int32_t ListArchiveFile(const std::string& path, std::string& listing, const ListingLimits& limits) {
  ListingReader reader({}, &path, limits);
  return List(reader, limits, listing);
}

// False means the file could not be opened or examined, is not a regular file, or is larger than
// the limit; data is then empty. A size equal to the limit is accepted.
bool ReadWholeFile(const std::string& path, std::size_t limit, std::string& data) {
  data.clear();
  FileHandle fd;
  if (OpenForReading(path, fd, true) != kErrorSuccess) return false;
  FileInfo info;
  if (StatHandle(fd.Get(), info) != kErrorSuccess || info.kind != FileKind::kRegular || info.size > limit) return false;
  data.resize(static_cast<std::size_t>(info.size));
  std::size_t filled = 0;
  while (filled < data.size()) {
    std::size_t n = 0;
    // A read error or an early end keeps what was read so far, and the string is cut to that
    // length below.
    if (ReadSome(fd.Get(), data.data() + filled, data.size() - filled, n) != kErrorSuccess || n == 0) break;
    filled += n;
  }
  data.resize(filled);
  return true;
}

}  // namespace palisade::document
