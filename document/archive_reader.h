#pragma once
// What the preview reads from archives through libarchive: one member of a ZIP (the XML parts of
// office documents) and the listing of any archive. Both read from memory or a file and stop at
// caps, since a crafted archive from a damaged card may claim any size.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct archive;  // libarchive's reader

namespace palisade::document {

// The line of nineteen hyphens under which a listing's table begins.
inline constexpr std::string_view kListingRule = "-------------------";

struct MemberLimits {
  std::size_t maxMemberBytes = 32u << 20;  // a member larger than this is cut there
  std::size_t maxMembers = 20000;          // entries looked at before giving up
};

// The names of the ZIP's members that `wanted` accepts, in the archive's order. An archive that
// cannot be read gives what was read before the damage.
using MemberFilter = bool (*)(std::string_view name);
[[nodiscard]] std::vector<std::string> ZipMemberNames(std::span<const std::uint8_t> archive, MemberFilter wanted,
                                                      const MemberLimits& limits = {});

struct ArchiveFree {
  void operator()(::archive* a) const;
};

// One member of a ZIP in memory, inflated as it is read (the first member of that name).
class ZipMemberReader {
 public:
  ZipMemberReader(std::span<const std::uint8_t> archive, std::string_view name, const MemberLimits& limits = {});
  [[nodiscard]] bool Found() const { return m_archive != nullptr; }
  // Up to `size` more bytes of the member; 0 at its end, on damage and at the member cap.
  std::size_t Read(char* buffer, std::size_t size);

 private:
  std::unique_ptr<::archive, ArchiveFree> m_archive;
  std::size_t m_left = 0;
};

// What a listing may spend: entries listed, bytes unpacked to walk a compressed archive (a tar.bz2
// of packed zeros unpacks a thousand times its size), time, and the user's patience.
struct ListingLimits {
  std::size_t maxEntries = 10000;
  std::uint64_t maxUnpackedBytes = 1ull << 30;
  std::int32_t maxMilliseconds = 10000;
  std::function<bool()> cancelled;  // looked at every 4 KiB of the archive read; true stops it
};

// A listing of the archive: a heading, the rule, then one line per entry ("size  date time  name"),
// at most limits.maxEntries of them. Cut by a limit, it ends with a line that says what was left
// out and why ("... and 12 more (a listing shows at most 10000 entries)"). 0 with the text, 87
// when the data is no archive libarchive reads, ScanCancelled when cancelled. Single compressed
// files (gzip, bzip2) list their one member.
[[nodiscard]] std::int32_t ListArchive(std::span<const std::uint8_t> archive, std::string& listing,
                                       const ListingLimits& limits = {});

// The same for the archive file at `path`, read as it goes.
[[nodiscard]] std::int32_t ListArchiveFile(const std::string& path, std::string& listing,
                                           const ListingLimits& limits = {});

// The whole file at `path`, at most `limit` bytes; false when it cannot be read or is larger.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::size_t limit, std::string& data);

}  // namespace palisade::document
