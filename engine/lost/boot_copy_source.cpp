#include "engine/lost/boot_copy_source.h"

#include <algorithm>

#include "platform/error_codes.h"

namespace palisade::lost {

namespace {

// Reads count bytes at offset whole (a source may answer in parts); 30 when it ends before.
std::int32_t ReadWhole(ByteSource& source, std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
  while (count != 0) {
    std::size_t got = 0;
    if (std::int32_t rc = source.ReadAt(offset, buffer, count, got); rc != kErrorSuccess) return rc;
    if (got == 0) return kErrorReadFault;
    offset += got;
    buffer += got;
    count -= got;
  }
  return kErrorSuccess;
}

}  // namespace

std::int32_t BootCopySource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  if (std::int32_t rc = m_medium->ReadAt(offset, buffer, count, got); rc != kErrorSuccess) return rc;
  // The part of what arrived that the copy stands for.
  const std::uint64_t from = std::max(offset, m_copy.volumeByte);
  const std::uint64_t to = std::min(offset + got, m_copy.volumeByte + m_copy.bytes);
  if (from >= to) return kErrorSuccess;
  auto* bytes = static_cast<std::uint8_t*>(buffer) + (from - offset);
  if (std::int32_t rc = ReadWhole(*m_medium, m_copy.copyByte + (from - m_copy.volumeByte), bytes, to - from);
      rc != kErrorSuccess) {
    got = 0;
    return rc;
  }
  return kErrorSuccess;
}

std::span<const std::uint8_t> BootCopySource::View(std::uint64_t offset, std::size_t count) {
  // Held bytes are the medium's as they are: none are handed out where the copy stands.
  if (offset < m_copy.volumeByte + m_copy.bytes && m_copy.volumeByte < offset + count) return {};
  return m_medium->View(offset, count);
}

std::shared_ptr<const Medium> WithBootCopy(std::shared_ptr<const Medium> medium, const BootCopy& copy) {
  if (medium == nullptr || copy.bytes == 0) return medium;
  const std::uint64_t length = medium->DriveSectors() * medium->SectorBytes();
  if (copy.volumeByte > length || copy.bytes > length - copy.volumeByte || copy.copyByte > length ||
      copy.bytes > length - copy.copyByte) {
    return medium;
  }
  return std::make_shared<const Medium>(std::make_shared<BootCopySource>(medium->Source(), copy), medium->Path(),
                                        medium->Geometry(), length, medium->IsBlockDevice());
}

}  // namespace palisade::lost
