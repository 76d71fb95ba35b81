#pragma once
// Following an MP4/MOV/3GP file across its pieces by its own sample table: the movie box, read
// from the first piece, gives every sample's size and offset in the file, so each sample's start
// can be checked where the pieces put it. A video sample (AVC or HEVC) is a run of length-prefixed
// NAL units whose lengths add up to the sample's size exactly, each of a valid type; an AAC sample
// starts with one of the syntax elements the file's first samples start with. A file whose movie
// box comes after its media data is followed when that box is found on the medium where the
// media data's end would put it (at the same place in a cluster, within 32 MiB); a recording cut
// off before it was written is not followed.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/carving/reassembly/fragment_search.h"

namespace palisade::carving::reassembly {

struct Mp4Sample {
  enum class Kind : std::uint8_t { kOther, kAvc, kHevc, kAac };
  std::uint64_t offset = 0;  // in the file
  std::uint32_t size = 0;
  Kind kind = Kind::kOther;
  std::uint8_t lengthBytes = 4;  // of a NAL unit's length prefix
};

struct Mp4Layout {
  std::vector<Mp4Sample> samples;  // by offset
  std::uint64_t length = 0;        // the file's bytes: its last box's end
  std::uint64_t mediaStart = 0;    // the media data box's contents, in the file
  std::uint64_t mediaEnd = 0;
};

// The layout of a file whose first `head` bytes hold its boxes up to its media data's header,
// the movie box before it: false when the head holds no such file (or not all of its movie box:
// `needMore` then tells how many bytes would; or the movie box comes after the media data: the
// layout then has its media data and no samples).
[[nodiscard]] bool ReadMp4Layout(std::span<const std::uint8_t> head, Mp4Layout& layout,
                                 std::uint64_t* needMore = nullptr);
// The samples a movie box's contents list, all of them inside the media data.
[[nodiscard]] bool ReadMovieBox(std::span<const std::uint8_t> moov, std::uint64_t mediaStart,
                                std::uint64_t mediaEnd, Mp4Layout& layout);

class Mp4Follower final : public Follower {
 public:
  // Without `checkAudio`, AAC samples are taken as they are (a verdict on a whole file judges by
  // its video alone, where the format leaves no doubt).
  explicit Mp4Follower(MediumBytes& medium, bool checkAudio = true) : m_medium(medium), m_checkAudio(checkAudio) {}

  [[nodiscard]] bool Start(const Pieces& pieces) override;
  [[nodiscard]] bool Rewind(std::uint64_t upTo) override;
  [[nodiscard]] Followed Run(const Pieces& pieces, std::uint64_t stopAt) override;
  [[nodiscard]] bool MayContinue(std::span<const std::uint8_t> first) const override;
  [[nodiscard]] std::uint64_t WholeFileAt(std::uint64_t) override { return 0; }
  [[nodiscard]] std::uint64_t Work() const override { return m_work; }
  [[nodiscard]] const Mp4Layout& Layout() const { return m_layout; }

 private:
  // Copies `out.size()` file bytes from `at` over the pieces: false where they end.
  [[nodiscard]] bool Read(const Pieces& pieces, std::uint64_t at, std::span<std::uint8_t> out);
  // Where the sample first goes wrong (a file offset past the bad bytes), or 0 when it reads soundly.
  [[nodiscard]] std::uint64_t CheckSample(const Pieces& pieces, const Mp4Sample& sample);
  // The break reported for a fault found at `bad`: the start of the first cluster after the
  // last sound byte that another file's header fills, where there is one, else `bad`.
  [[nodiscard]] std::uint64_t BreakAt(const Pieces& pieces, std::uint64_t bad);
  // A movie box after the media data, on the medium: true with the layout it gives.
  [[nodiscard]] bool FindMovieAfter(const Pieces& pieces);

  MediumBytes& m_medium;
  bool m_checkAudio = true;
  Mp4Layout m_layout;
  std::uint64_t m_movieAt = kOpen;  // where a movie box after the media data lies on the medium
  std::size_t m_next = 0;          // the next sample to check
  std::uint64_t m_soundTo = 0;  // file bytes read soundly so far
  std::vector<std::uint8_t> m_aacStarts;  // first bytes' top seven bits the first AAC samples show
  std::uint64_t m_work = 0;
};

}  // namespace palisade::carving::reassembly
