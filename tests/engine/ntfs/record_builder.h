#pragma once
// Builds FILE records byte by byte for the NTFS tests: header, attributes, end marker, and the
// update sequence array the way NTFS writes it (the last word of each 512-byte block saved in the
// array and replaced by the sequence number).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace palisade::ntfs::test {

class RecordBuilder {
 public:
  explicit RecordBuilder(std::size_t recordBytes = 1024, std::uint32_t number = 40, std::uint16_t flags = 0)
      : m_bytes(recordBytes, 0), m_offset((0x32 + 2 * (recordBytes / 512) + 7) & ~std::size_t{7}) {
    Put(m_bytes, 0, 0x454C4946, 4);
    Put(m_bytes, 0x04, 0x30, 2);
    Put(m_bytes, 0x06, static_cast<std::uint16_t>(recordBytes / 512 + 1), 2);
    Put(m_bytes, 0x14, static_cast<std::uint16_t>(m_offset), 2);
    Put(m_bytes, 0x16, flags, 2);
    Put(m_bytes, 0x1C, static_cast<std::uint32_t>(recordBytes), 4);
    Put(m_bytes, 0x2C, number, 4);
  }

  // $FILE_NAME with a UTF-16 name given as code units.
  RecordBuilder& FileName(std::uint32_t parent, const std::u16string& name, std::uint8_t nameSpace = 1,
                          std::uint64_t realSize = 0) {
    std::vector<std::uint8_t> a(0x5A + 2 * name.size(), 0);
    Put(a, 0x10, static_cast<std::uint32_t>(0x42 + 2 * name.size()), 4);
    Put(a, 0x14, 0x18, 2);
    Put(a, 0x18, parent | (std::uint64_t{1} << 48), 8);
    Put(a, 0x20, 0x01D0000000000001, 8);
    Put(a, 0x28, 0x01D0000000000002, 8);
    Put(a, 0x38, 0x01D0000000000003, 8);
    Put(a, 0x48, realSize, 8);
    a[0x58] = static_cast<std::uint8_t>(name.size());
    a[0x59] = nameSpace;
    for (std::size_t i = 0; i < name.size(); ++i) Put(a, 0x5A + 2 * i, name[i], 2);
    return Attribute(0x30, a);
  }
  RecordBuilder& ResidentData(const std::vector<std::uint8_t>& value, std::uint8_t nameLength = 0) {
    std::vector<std::uint8_t> a(0x18 + value.size(), 0);
    a[0x09] = nameLength;
    Put(a, 0x10, static_cast<std::uint32_t>(value.size()), 4);
    Put(a, 0x14, 0x18, 2);
    std::copy(value.begin(), value.end(), a.begin() + 0x18);
    return Attribute(0x80, a);
  }
  RecordBuilder& NonResident(std::uint32_t type, const std::vector<std::uint8_t>& runList, std::uint64_t realSize,
                             std::uint8_t nameLength = 0, std::uint64_t lowestVcn = 0) {
    std::vector<std::uint8_t> a(0x40 + runList.size(), 0);
    a[0x08] = 1;
    a[0x09] = nameLength;
    Put(a, 0x10, lowestVcn, 8);
    Put(a, 0x20, 0x40, 2);
    Put(a, 0x28, realSize, 8);
    Put(a, 0x30, realSize, 8);
    Put(a, 0x38, realSize, 8);
    std::copy(runList.begin(), runList.end(), a.begin() + 0x40);
    return Attribute(type, a);
  }
  // One $ATTRIBUTE_LIST entry: the extent of the stream from lowestVcn on lies in record `record`.
  struct ListEntry {
    std::uint32_t type = 0;
    std::uint32_t record = 0;
    std::uint64_t lowestVcn = 0;
  };
  // A resident attribute list with one entry per extent.
  RecordBuilder& ResidentList(const std::vector<ListEntry>& entries) {
    std::vector<std::uint8_t> a(0x18 + 0x20 * entries.size(), 0);
    Put(a, 0x10, static_cast<std::uint32_t>(0x20 * entries.size()), 4);
    Put(a, 0x14, 0x18, 2);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::size_t e = 0x18 + 0x20 * i;
      Put(a, e, entries[i].type, 4);
      Put(a, e + 4, 0x20, 2);
      a[e + 7] = 0x1A;
      Put(a, e + 8, entries[i].lowestVcn, 8);
      Put(a, e + 0x10, entries[i].record | (std::uint64_t{3} << 48), 8);
    }
    return Attribute(0x20, a);
  }
  // Makes this an extension record of base record `base`.
  RecordBuilder& BaseRecord(std::uint32_t base) {
    Put(m_bytes, 0x20, base | (std::uint64_t{1} << 48), 8);
    return *this;
  }
  // Any attribute: bytes from its header on; type and length are filled in (length rounded to 8).
  RecordBuilder& Attribute(std::uint32_t type, std::vector<std::uint8_t> a) {
    a.resize((a.size() + 7) & ~std::size_t{7}, 0);
    Put(a, 0, type, 4);
    Put(a, 4, static_cast<std::uint32_t>(a.size()), 4);
    std::copy(a.begin(), a.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_offset));
    m_offset += a.size();
    return *this;
  }

  // The record as written on disk (update sequence applied).
  std::vector<std::uint8_t> Bytes(std::uint16_t sequence = 0x0007) const {
    std::vector<std::uint8_t> out = m_bytes;
    Put(out, m_offset, 0xFFFFFFFF, 4);
    Put(out, 0x18, static_cast<std::uint32_t>(m_offset + 8), 4);
    Put(out, 0x30, sequence, 2);
    for (std::size_t block = 0; block * 512 + 512 <= out.size(); ++block) {
      const std::size_t tail = block * 512 + 510;
      out.at(0x32 + 2 * block) = out.at(tail);
      out.at(0x33 + 2 * block) = out.at(tail + 1);
      Put(out, tail, sequence, 2);
    }
    return out;
  }

  // Little-endian value of `width` bytes at offset (checked: a fixture that overflows fails loudly).
  static void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
  }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::size_t m_offset;
};

}  // namespace palisade::ntfs::test
