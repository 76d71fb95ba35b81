#pragma once
// Where an image may go. It may not lie on the disk being copied (that would write to the medium
// being recovered and overwrite what is to be found), it must fit the destination file system's
// largest file (FAT32 and FAT12/16), and the destination must have room for it.

#include <cstdint>
#include <string>

namespace palisade {

// 4 GiB - 1 is the largest file FAT can hold: its directory entry has 32 bits for the size.
inline constexpr std::uint64_t kFat32LargestFile = (4ull << 30) - 1;
// FAT12/16 volumes are refused beyond 2 GiB, as on the systems these cards come from.
inline constexpr std::uint64_t kFat16LargestImage = 2ull << 30;

enum class DestinationProblem {
  kNone,
  kOnSourceDisk,    // the image would be written to the disk being copied
  kFat32TooLarge,   // a FAT32 destination and a source of 4 GiB or more
  kFatTooLarge,     // a FAT12/16 destination and a source over 2 GiB
  kNotEnoughSpace,  // less free space than the image still needs
};

struct ImageSourceFacts {
  std::uint64_t bytes = 0;  // size of the image to make
  std::string wholeDisk;    // sysfs name of the disk that holds the source (sdb); "" for a file
};

struct DestinationFacts {
  std::string folder;      // the folder the image goes to, resolved
  std::string fileSystem;  // FAT32, FAT16, FAT12, FAT (width unknown), EXT4, TMPFS ...; "" unknown
  std::string wholeDisk;   // sysfs name of the disk under the folder's file system; "" when none
  bool freeKnown = false;
  std::uint64_t freeBytes = 0;
};

// The first check that fails, in the order: same disk, FAT32 size, FAT12/16 size, free space.
// bytesNeeded: what the image still needs on the destination (less than the source's size when an
// existing image is taken up again). A free space that cannot be read passes.
[[nodiscard]] DestinationProblem CheckDestination(const ImageSourceFacts& source, const DestinationFacts& destination,
                                                  std::uint64_t bytesNeeded);

// Facts about a source device or file. 0 or a code.
[[nodiscard]] std::int32_t DescribeImageSource(const std::string& sourcePath, std::uint64_t bytes,
                                               ImageSourceFacts& facts);
// Facts about the folder an image path lies in (the folder must exist). 0 or a code.
[[nodiscard]] std::int32_t DescribeDestination(const std::string& imagePath, DestinationFacts& facts);

// The message for a problem, for a user who picked the destination.
[[nodiscard]] std::string DestinationProblemText(DestinationProblem problem, const ImageSourceFacts& source,
                                                 const DestinationFacts& destination);

}  // namespace palisade
