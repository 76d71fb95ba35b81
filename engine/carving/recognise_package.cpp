// Documents that are ZIP archives told from a plain one by their first member: an EPUB book and
// the OpenDocument files store a member "mimetype" first, uncompressed, naming their kind, so
// that a reader (and a carver) knows them by their first bytes.
#include <array>
#include <string_view>

#include "engine/carving/recognisers.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

struct PackageKind {
  std::string_view mimetype;
  FileTypeId type;
};

constexpr std::array<PackageKind, 4> kKinds{{
    {"application/epub+zip"sv, kTypeEpub},
    {"application/vnd.oasis.opendocument.text"sv, kTypeOdt},
    {"application/vnd.oasis.opendocument.spreadsheet"sv, kTypeOds},
    {"application/vnd.oasis.opendocument.presentation"sv, kTypeOdp},
}};

std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

}  // namespace

// bytes start with a local file header (PK 03 04): method at 8, sizes at 18 and 22, name and
// extra field lengths at 26 and 28, the name at 30.
FileTypeId ClassifyZipByFirstMember(const std::uint8_t* bytes, std::size_t count) {
  if (count < 30 || !MagicAt(bytes, count, 30, "mimetype")) return kTypeZip;
  const std::uint32_t method = Le16(bytes + 8);
  const std::uint32_t stored = Le32(bytes + 18);
  const std::uint32_t nameLength = Le16(bytes + 26);
  const std::uint32_t extraLength = Le16(bytes + 28);
  if (method != 0 || nameLength != 8 || stored != Le32(bytes + 22)) return kTypeZip;
  const std::size_t data = 30 + std::size_t{nameLength} + extraLength;
  if (data > count || stored > count - data) return kTypeZip;
  const std::string_view mimetype(reinterpret_cast<const char*>(bytes) + data, stored);
  for (const PackageKind& kind : kKinds)
    if (mimetype == kind.mimetype) return kind.type;
  return kTypeZip;
}

}  // namespace palisade::carving
