#pragma once
// What the preview reads from archives through libarchive: one member of a ZIP (the XML parts of
// office documents) and the listing of any archive. Both read from memory or a file and stop at
// caps, since a crafted archive from a damaged card may claim any size.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace palisade::document {

// The line of nineteen hyphens under which a listing's table begins.
inline constexpr std::string_view kListingRule = "-------------------";

struct MemberLimits {
  std::size_t maxMemberBytes = 32u << 20;  // a member larger than this is cut there
  std::size_t maxMembers = 20000;          // entries looked at before giving up
};

// The members whose names `wanted` accepts, by name (the bytes of each, cut at the cap). An archive
// that cannot be read gives what was read before the damage.
using MemberFilter = bool (*)(std::string_view name);
[[nodiscard]] std::map<std::string, std::string> ReadZipMembers(std::span<const std::uint8_t> archive,
                                                                 MemberFilter wanted,
                                                                 const MemberLimits& limits = {});

// A listing of the archive: a heading, the rule, then one line per entry ("size  date time  name"),
// at most maxEntries of them. 0 with the text, or 87 when the data is no archive libarchive reads.
// Single compressed files (gzip, bzip2) list their one member.
[[nodiscard]] std::int32_t ListArchive(std::span<const std::uint8_t> archive, std::string& listing,
                                       std::size_t maxEntries = 10000);

// The same for the archive file at `path`, read as it goes.
[[nodiscard]] std::int32_t ListArchiveFile(const std::string& path, std::string& listing,
                                           std::size_t maxEntries = 10000);

// The whole file at `path`, at most `limit` bytes; false when it cannot be read or is larger.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::size_t limit, std::string& data);

}  // namespace palisade::document
