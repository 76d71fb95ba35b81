#pragma once
// A found volume whose boot sector is gone but whose backup survives (FAT32's at sector 6, exFAT's
// boot region at sector 12, NTFS's copy in the volume's last sector) is read as if the backup
// stood at the volume's start: the engines then find the geometry where they look for it. Only
// what this process reads changes; the medium is never written.

#include <cstdint>
#include <memory>

#include "storage/disk_reader.h"
#include "storage/medium.h"

namespace palisade::lost {

// Where the copy lies and what it stands for, in bytes of the medium.
struct BootCopy {
  std::uint64_t volumeByte = 0;  // the volume's first byte: where the copy is presented
  std::uint64_t copyByte = 0;    // the backup's first byte
  std::uint64_t bytes = 0;       // how much of it (0: none)
};

// The medium's bytes, but those of [volumeByte, volumeByte + bytes) read from the copy. The
// descriptor is the medium's own (what checks the medium by its file, such as imaging's test that
// it does not write into its source, still sees it); a read through that descriptor bypasses the
// copy.
class BootCopySource final : public ByteSource {
 public:
  BootCopySource(std::shared_ptr<ByteSource> medium, const BootCopy& copy) : m_medium(std::move(medium)), m_copy(copy) {}
  std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override;
  std::int32_t Size(std::uint64_t& bytes) override { return m_medium->Size(bytes); }
  NativeHandle Descriptor() const override { return m_medium->Descriptor(); }
  std::span<const std::uint8_t> View(std::uint64_t offset, std::size_t count) override;

 private:
  std::shared_ptr<ByteSource> m_medium;
  BootCopy m_copy;
};

// A medium of its own (sharing the descriptor of `medium`, not its cache of volume heads) that
// reads as BootCopySource does; `medium` itself when the copy is empty or lies outside it.
[[nodiscard]] std::shared_ptr<const Medium> WithBootCopy(std::shared_ptr<const Medium> medium, const BootCopy& copy);

}  // namespace palisade::lost
