/*
 * Follows an MP4 scattered over pieces of a medium: box headers give a table of samples, and each
 * sample's first bytes or NAL units are then checked against what its codec allows. Start must
 * succeed first; it reads the table from the file's head or, when the movie box comes after the
 * media data, searches the medium for it. Run walks the samples in offset order and keeps its
 * place in m_next and m_soundTo, which Rewind moves back. A failed check gives an offset just past
 * the telling byte, and BreakAt may pull that back to an earlier cluster boundary.
 */
#include "engine/carving/reassembly/mp4_follower.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace palisade::carving::reassembly {

namespace {

using namespace std::string_view_literals;

// A movie box larger than this is not read (a table of some hours of video fits many times over).
constexpr std::uint64_t kLargestMovieBox = std::uint64_t{64} << 20;
// Counted over all tracks together. With one fixed sample size the count has no table entries
// behind it, so this is what keeps a tiny box from filling memory.
constexpr std::size_t kMostSamples = std::size_t{1} << 22;
constexpr std::size_t kHeadBytes = 65536;
// How far on the medium a movie box after the media data is looked for.
constexpr std::uint64_t kMovieSearchBytes = std::uint64_t{32} << 20;
// AAC samples whose first bytes tell how the file's samples start.
constexpr std::size_t kAacSamplesLearned = 8;

// Does no bounds check: the caller must already know that `at + 4` bytes are there.
std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
std::uint64_t Be64(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint64_t>(Be32(b, at)) << 32 | Be32(b, at + 4);
}

// A view into the bytes being walked, good only while that buffer lives.
struct Box {
  std::string_view type;
  std::span<const std::uint8_t> body;
};

// The boxes one after the other in `bytes`: false when one overruns them.
template <typename Each>
bool ForEachBox(std::span<const std::uint8_t> bytes, Each&& each) {
  // `pos` never passes the end, so the subtractions can't wrap. Fewer than 8 bytes left over at
  // the end are ignored and the walk still succeeds.
  std::size_t pos = 0;
  while (bytes.size() - pos >= 8) {
    // A size of 1 means a 64-bit size follows the type; 0 means the box runs to the end of its
    // parent.
    std::uint64_t size = Be32(bytes, pos);
    std::size_t header = 8;
    if (size == 1) {
      if (bytes.size() - pos < 16) return false;
      size = Be64(bytes, pos + 8);
      header = 16;
    } else if (size == 0) {
      size = bytes.size() - pos;
    }
    // A size below the header would leave `pos` standing still or wrap the body's length.
    // Comparing with what is left, not `pos + size`, keeps a huge 64-bit size from overflowing.
    if (size < header || size > bytes.size() - pos) return false;
    const std::string_view type(reinterpret_cast<const char*>(bytes.data() + pos + 4), 4);
    // A false from `each` ends the walk and looks the same to the caller as a box that overruns.
    if (!each(Box{type, bytes.subspan(pos + header, static_cast<std::size_t>(size) - header)})) return false;
    pos += static_cast<std::size_t>(size);
  }
  return true;
}

// The first box of the type with a non-empty body. The walk's result is dropped, so a box found
// before a damaged neighbour still counts; an absent box and an empty one both give an empty span.
std::span<const std::uint8_t> Child(std::span<const std::uint8_t> bytes, std::string_view type) {
  std::span<const std::uint8_t> found;
  (void)ForEachBox(bytes, [&](const Box& box) {
    if (box.type == type && found.empty()) found = box.body;
    return true;
  });
  return found;
}

struct Track {
  Mp4Sample::Kind kind = Mp4Sample::Kind::kOther;
  std::uint8_t lengthBytes = 4;
};

// The codec of the first sample description, and a NAL unit's length prefix from its
// configuration box.
Track TrackOf(std::span<const std::uint8_t> stsd) {
  Track track;
  // Eight bytes of version, flags and entry count, then at least the size and type of the first
  // entry.
  if (stsd.size() < 16) return track;
  const std::span<const std::uint8_t> entry = stsd.subspan(8);
  const std::uint32_t size = Be32(entry, 0);
  if (size < 8 || size > entry.size()) return track;
  const std::string_view format(reinterpret_cast<const char*>(entry.data() + 4), 4);
  // A visual sample entry's fields take 78 bytes before its boxes.
  constexpr std::size_t kVisualFields = 8 + 78;
  if (format == "avc1"sv || format == "avc3"sv) {
    track.kind = Mp4Sample::Kind::kAvc;
    if (size > kVisualFields) {
      const auto avcc = Child(entry.subspan(kVisualFields, size - kVisualFields), "avcC"sv);
      // The low two bits hold the prefix length less one: 0xFF gives 3 + 1 = 4 bytes.
      if (avcc.size() >= 5) track.lengthBytes = static_cast<std::uint8_t>((avcc[4] & 3) + 1);
    }
  } else if (format == "hvc1"sv || format == "hev1"sv) {
    track.kind = Mp4Sample::Kind::kHevc;
    if (size > kVisualFields) {
      const auto hvcc = Child(entry.subspan(kVisualFields, size - kVisualFields), "hvcC"sv);
      if (hvcc.size() >= 22) track.lengthBytes = static_cast<std::uint8_t>((hvcc[21] & 3) + 1);
    }
  } else if (format == "mp4a"sv) {
    track.kind = Mp4Sample::Kind::kAac;
  }
  // The samples still enter the table as kOther, so their places are bounds-checked but their
  // bytes are not looked at.
  if (track.lengthBytes == 3) track.kind = Mp4Sample::Kind::kOther;  // not a length the format allows
  return track;
}

// One track's samples by its sample table: false when the table does not hold together.
bool AddTrack(std::span<const std::uint8_t> trak, std::uint64_t mediaStart, std::uint64_t mediaEnd,
              std::vector<Mp4Sample>& samples) {
  // A missing level gives an empty span, and a search in that gives another, so one test covers
  // the whole path.
  const auto stbl = Child(Child(Child(trak, "mdia"sv), "minf"sv), "stbl"sv);
  if (stbl.empty()) return false;
  const Track track = TrackOf(Child(stbl, "stsd"sv));
  const auto stsz = Child(stbl, "stsz"sv);
  const auto stsc = Child(stbl, "stsc"sv);
  auto stco = Child(stbl, "stco"sv);
  const bool wide = stco.empty();
  if (wide) stco = Child(stbl, "co64"sv);
  if (stsz.size() < 12 || stsc.size() < 8 || stco.size() < 8) return false;
  // Zero means every sample has its own 4-byte size, from byte 12 on.
  const std::uint32_t fixedSize = Be32(stsz, 4);
  const std::uint64_t sampleCount = Be32(stsz, 8);
  // A 32-byte stsz has room for (32 - 12) / 4 = 5 sizes; a larger count would read past the box.
  if (fixedSize == 0 && (stsz.size() - 12) / 4 < sampleCount) return false;
  const std::uint64_t runs = Be32(stsc, 4);
  const std::uint64_t chunks = Be32(stco, 4);
  if ((stsc.size() - 8) / 12 < runs || (stco.size() - 8) / (wide ? 8 : 4) < chunks) return false;
  if (samples.size() + sampleCount > kMostSamples) return false;
  std::uint64_t sample = 0;
  // Each run holds from its first chunk up to the next run's first. With 4 chunks and runs (first
  // 1, 3 samples) and (first 3, 2 samples), chunks 1 and 2 have 3 samples each and chunks 3 and 4
  // have 2, 10 in all.
  for (std::uint64_t run = 0; run < runs && sample < sampleCount; ++run) {
    const std::uint64_t firstChunk = Be32(stsc, 8 + run * 12);
    const std::uint64_t perChunk = Be32(stsc, 8 + run * 12 + 4);
    const std::uint64_t lastChunk = run + 1 < runs ? Be32(stsc, 8 + (run + 1) * 12) : chunks + 1;
    // Chunks are numbered from 1, so 0 would wrap `chunk - 1` below, and a last chunk past `chunks
    // + 1` would read beyond the offset table. Runs must also rise strictly.
    if (firstChunk == 0 || lastChunk <= firstChunk || lastChunk > chunks + 1) return false;
    for (std::uint64_t chunk = firstChunk; chunk < lastChunk && sample < sampleCount; ++chunk) {
      std::uint64_t at = wide ? Be64(stco, 8 + (chunk - 1) * 8) : Be32(stco, 8 + (chunk - 1) * 4);
      for (std::uint64_t k = 0; k < perChunk && sample < sampleCount; ++k, ++sample) {
        const std::uint32_t size = fixedSize != 0 ? fixedSize : Be32(stsz, 12 + sample * 4);
        // `at > mediaEnd` is tested before the subtraction so that it can't wrap. An empty sample
        // right at the end of the media data passes.
        if (at < mediaStart || at > mediaEnd || size > mediaEnd - at) return false;
        samples.push_back({at, size, track.kind, track.lengthBytes});
        at += size;
      }
    }
  }
  // Too few chunks for the samples promised is a failure too. Samples already added stay in the
  // vector, so after a false the caller must not use them.
  return sample == sampleCount;
}

}  // namespace

// `moov` is the box's body without its header. The table's offsets count from the start of the
// file, as mediaStart and mediaEnd do.
bool ReadMovieBox(std::span<const std::uint8_t> moov, std::uint64_t mediaStart, std::uint64_t mediaEnd,
                  Mp4Layout& layout) {
  layout.samples.clear();
  bool sound = true;
  const bool walked = ForEachBox(moov, [&](const Box& box) {
    // One unsound track refuses the whole movie box.
    if (box.type == "trak"sv) sound = sound && AddTrack(box.body, mediaStart, mediaEnd, layout.samples);
    return sound;
  });
  if (!walked || !sound || layout.samples.empty()) return false;
  // Tracks are interleaved in the media data but listed one after another. Run's stop test and
  // Rewind's binary search both need offset order.
  std::sort(layout.samples.begin(), layout.samples.end(),
            [](const Mp4Sample& a, const Mp4Sample& b) { return a.offset < b.offset; });
  return true;
}

bool ReadMp4Layout(std::span<const std::uint8_t> head, Mp4Layout& layout, std::uint64_t* needMore) {
  layout = {};
  if (needMore != nullptr) *needMore = 0;
  std::uint64_t pos = 0;
  std::span<const std::uint8_t> moov;
  for (int box = 0;; ++box) {
    // Sixteen bytes are asked for even with a short header, so the 64-bit size can be read without
    // another test.
    if (head.size() - pos < 16) return false;
    std::uint64_t size = Be32(head, static_cast<std::size_t>(pos));
    const std::string_view type(reinterpret_cast<const char*>(head.data() + pos + 4), 4);
    std::uint64_t header = 8;
    if (size == 1) {
      size = Be64(head, static_cast<std::size_t>(pos + 8));
      header = 16;
    }
    // A size of 0, a box running to the end of the file, is refused here too, since it is below
    // the header.
    if (size < header || (box == 0 && type != "ftyp"sv)) return false;
    if (type == "mdat"sv) {
      // With a 32-byte ftyp, a 1000-byte moov and an mdat of 5000 bytes, the media runs from 1040
      // to 6032. The end is set even when no movie box came before, and a non-zero end without
      // samples is what sends Start to FindMovieAfter.
      layout.mediaStart = pos + header;
      layout.mediaEnd = pos + size;
      layout.length = layout.mediaEnd;
      // The movie box comes after the media data: the caller finds it.
      if (moov.empty()) return false;
      break;
    }
    if (type == "moov"sv) {
      if (size > kLargestMovieBox) return false;
      if (size > head.size() - pos) {
        // The extra 16 bytes let the next box's header pass the size test at the top of the loop.
        if (needMore != nullptr) *needMore = pos + size + 16;
        return false;
      }
      moov = head.subspan(static_cast<std::size_t>(pos + header), static_cast<std::size_t>(size - header));
    } else if (type != "ftyp"sv && type != "free"sv && type != "skip"sv && type != "wide"sv && type != "uuid"sv &&
               type != "pdin"sv) {
      return false;
    }
    if (size > head.size() - pos) {
      if (needMore != nullptr && size < kLargestMovieBox) *needMore = pos + size + 16;
      return false;
    }
    pos += size;
  }
  return ReadMovieBox(moov, layout.mediaStart, layout.mediaEnd, layout);
}

// Fills `out` across piece borders and short reads from the medium. On false, `out` may be partly
// written and no work is counted.
bool Mp4Follower::Read(const Pieces& pieces, std::uint64_t at, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    std::uint64_t medium = 0, left = 0;
    if (!MediumOffset(pieces, at + done, medium, left)) return false;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, left));
    const auto got = m_medium.Get(medium, want);
    if (got.empty()) return false;
    std::copy(got.begin(), got.end(), out.begin() + static_cast<std::ptrdiff_t>(done));
    done += got.size();
  }
  m_work += out.size();
  return true;
}

bool Mp4Follower::Start(const Pieces& pieces) {
  m_layout = {};
  // kOpen here means that no movie box was found after the media data.
  m_movieAt = kOpen;
  m_next = 0;
  m_aacStarts.clear();
  std::vector<std::uint8_t> head(kHeadBytes);
  std::uint64_t more = 0;
  const auto readHead = [&](std::uint64_t bytes) {
    // The head may run past the medium's end: what there is.
    head.resize(static_cast<std::size_t>(bytes));
    std::size_t got = 0;
    // Byte by byte, so the head ends exactly at the first offset the pieces or the medium can't
    // supply.
    for (std::uint64_t medium = 0, left = 0; got < head.size(); ++got) {
      if (!MediumOffset(pieces, got, medium, left)) break;
      const auto byte = m_medium.Get(medium, 1);
      if (byte.empty()) break;
      head[got] = byte[0];
    }
    head.resize(got);
    m_work += got;
  };
  readHead(kHeadBytes);
  if (!ReadMp4Layout(head, m_layout, &more)) {
    if (m_layout.mediaEnd != 0 && m_layout.samples.empty()) {
      if (!FindMovieAfter(pieces)) return false;
    } else {
      // One longer read at most: the second try passes no needMore, so a head still too short then
      // fails.
      if (more == 0 || more > kLargestMovieBox) return false;
      readHead(more);
      if (!ReadMp4Layout(head, m_layout)) return false;
    }
  }
  // The first non-empty AAC samples in file order teach the top seven bits of their first byte:
  // 0x20 and 0x21 both give 0x10. Repeats are stored too, so the limit counts samples and not
  // distinct values.
  for (const Mp4Sample& sample : m_layout.samples) {
    if (m_aacStarts.size() >= kAacSamplesLearned) break;
    std::array<std::uint8_t, 1> first{};
    if (sample.kind == Mp4Sample::Kind::kAac && sample.size > 0 && Read(pieces, sample.offset, first))
      m_aacStarts.push_back(static_cast<std::uint8_t>(first[0] >> 1));
  }
  // Both ways here leave at least one sample, so `front` is valid.
  m_soundTo = m_layout.samples.front().offset;
  return true;
}

bool Mp4Follower::FindMovieAfter(const Pieces& pieces) {
  // The movie box starts where the media data ends in the file: on the medium, at the same place
  // in a cluster, in the first piece or further on (as far as a next piece may lie).
  const std::uint64_t mediaEnd = m_layout.mediaEnd;
  std::uint64_t at = 0, left = 0;
  if (pieces.empty() || m_spacing == 0 || mediaEnd < m_layout.mediaStart) return false;
  if (!MediumOffset(pieces, mediaEnd, at, left)) return false;
  const std::uint64_t last = std::min(m_medium.Size(), at + kMovieSearchBytes);
  // Stepping by the spacing keeps the same place in a cluster: from 10000 with a spacing of 4096,
  // it tries 10000, 14096 and 18192.
  for (; at + 8 <= last; at += m_spacing) {
    const auto header = m_medium.Get(at, 8);
    m_work += header.size();
    if (header.size() < 8 || std::string_view(reinterpret_cast<const char*>(header.data() + 4), 4) != "moov"sv)
      continue;
    const std::uint32_t size = Be32(header, 0);
    if (size < 16 || size > kLargestMovieBox || size > m_medium.Size() - at) continue;
    // Read straight from the medium, not through the pieces, so the box must lie there unbroken.
    std::vector<std::uint8_t> moov(size);
    std::size_t got = 0;
    while (got < moov.size()) {
      const auto part = m_medium.Get(at + got, moov.size() - got);
      if (part.empty()) break;
      std::copy(part.begin(), part.end(), moov.begin() + static_cast<std::ptrdiff_t>(got));
      got += part.size();
    }
    m_work += got;
    if (got < moov.size()) continue;
    // Tried on a copy, since a failed read clears or part-fills the samples and the search goes on
    // with m_layout.
    Mp4Layout layout = m_layout;
    if (!ReadMovieBox(std::span(moov).subspan(8), layout.mediaStart, layout.mediaEnd, layout)) continue;
    m_layout = std::move(layout);
    m_layout.length = mediaEnd + size;
    m_movieAt = at;
    return true;
  }
  return false;
}

// Goes back to the last sample starting at or before `upTo`, and never forward. With samples at
// 100, 200 and 300, all read, `upTo` 250 sets m_next to 1 and m_soundTo to 200. The first test
// ensures that such a sample exists, so the `- 1` can't wrap.
bool Mp4Follower::Rewind(std::uint64_t upTo) {
  const auto& samples = m_layout.samples;
  if (samples.empty() || samples.front().offset > upTo) return false;
  const auto after = std::upper_bound(samples.begin(), samples.end(), upTo,
                                      [](std::uint64_t at, const Mp4Sample& s) { return at < s.offset; });
  m_next = std::min(m_next, static_cast<std::size_t>(after - samples.begin()) - 1);
  m_soundTo = samples[m_next].offset;
  return true;
}

// Returns 0 for a sample with nothing against it, else an offset past the place that failed, which
// is at least 1 and so can't be mistaken for 0.
std::uint64_t Mp4Follower::CheckSample(const Pieces& pieces, const Mp4Sample& sample) {
  const std::uint64_t end = sample.offset + sample.size;
  switch (sample.kind) {
    case Mp4Sample::Kind::kAac: {
      std::array<std::uint8_t, 1> first{};
      if (!m_checkAudio || sample.size == 0 || m_aacStarts.empty()) return 0;
      if (!Read(pieces, sample.offset, first)) return sample.offset + 1;
      const std::uint8_t top = static_cast<std::uint8_t>(first[0] >> 1);
      return std::find(m_aacStarts.begin(), m_aacStarts.end(), top) != m_aacStarts.end() ? 0 : sample.offset + 1;
    }
    case Mp4Sample::Kind::kAvc:
    case Mp4Sample::Kind::kHevc: {
      const bool hevc = sample.kind == Mp4Sample::Kind::kHevc;
      const std::uint64_t prefix = sample.lengthBytes;
      const std::uint64_t header = hevc ? 2 : 1;
      // Room for the longest case, a 4-byte length and HEVC's 2-byte header.
      std::array<std::uint8_t, 6> bytes{};
      // The units must fill the sample exactly; a tail too short for a prefix and header is a
      // fault.
      for (std::uint64_t at = sample.offset; at < end;) {
        if (end - at < prefix + header) return end;
        if (!Read(pieces, at, std::span(bytes).first(static_cast<std::size_t>(prefix + header)))) return at + 1;
        std::uint64_t length = 0;
        for (std::uint64_t i = 0; i < prefix; ++i) length = length << 8 | bytes[i];
        // The test above keeps `end - at - prefix` from wrapping. The bytes 00 00 01 2C make a
        // length of 300, which must fit in what is left of the sample.
        if (length < header || length > end - at - prefix) return at + prefix;
        const std::uint8_t b0 = bytes[prefix];
        if ((b0 & 0x80) != 0) return at + prefix + 1;
        if (hevc) {
          const std::uint8_t b1 = bytes[prefix + 1];
          // The layer's six bits straddle both bytes, and the low three of the second are the
          // temporal id plus one, so never 0. 0x26 0x01 reads as type 19, layer 0, temporal id 1.
          const unsigned type = (b0 >> 1) & 0x3F;
          // Layers past the base one are allowed (multi-view video); 63 is not a layer.
          const unsigned layer = static_cast<unsigned>(b0 & 1) << 5 | static_cast<unsigned>(b1 >> 3);
          if (type > 40 || layer == 63 || (b1 & 7) == 0) return at + prefix + 2;
        } else {
          // 0x65 is type 5 with refIdc 3 and passes; 0x05 is type 5 with refIdc 0 and fails, as an
          // IDR slice is always a reference.
          const unsigned type = b0 & 0x1F;
          const unsigned refIdc = (b0 >> 5) & 3;
          const bool unreferenced = type == 6 || type == 9 || type == 10 || type == 11 || type == 12;
          if (type == 0 || type > 23 || (type == 5 && refIdc == 0) || (unreferenced && refIdc != 0))
            return at + prefix + 1;
        }
        at += prefix + length;
      }
      return 0;
    }
    case Mp4Sample::Kind::kOther:
      return 0;
  }
  return 0;
}

// A bad length may show up well after the foreign data began, or a wrong unit be skipped over. So
// the cluster boundaries between the sound bytes and `bad` are looked at, and the first whose
// bytes can't continue a file is taken; with none, `bad` stands.
std::uint64_t Mp4Follower::BreakAt(const Pieces& pieces, std::uint64_t bad) {
  // Clusters lie a cluster apart from the start of the piece the sound bytes end in.
  std::uint64_t pieceStart = 0;
  const Piece* piece = nullptr;
  for (const Piece& p : pieces) {
    if (p.length == kOpen || m_soundTo - pieceStart < p.length) {
      piece = &p;
      break;
    }
    pieceStart += p.length;
  }
  if (piece == nullptr || m_spacing == 0) return bad;
  constexpr std::uint64_t kMostLooked = 256;
  // The first boundary strictly after m_soundTo: for a piece at 0, sound to 10000 and a spacing of
  // 4096, (2 + 1) * 4096 = 12288.
  std::uint64_t boundary = pieceStart + ((m_soundTo - pieceStart) / m_spacing + 1) * m_spacing;
  for (std::uint64_t looked = 0; boundary < bad && looked < kMostLooked; ++looked, boundary += m_spacing) {
    if (piece->length != kOpen && boundary - pieceStart >= piece->length) break;
    const auto first = m_medium.Get(piece->offset + (boundary - pieceStart), 16);
    m_work += first.size();
    // One past the boundary's first byte, the same convention as CheckSample's offsets.
    if (!MayContinue(first)) return boundary + 1;
  }
  return bad;
}

Followed Mp4Follower::Run(const Pieces& pieces, std::uint64_t stopAt) {
  const auto& samples = m_layout.samples;
  for (; m_next < samples.size(); ++m_next) {
    const Mp4Sample& sample = samples[m_next];
    // A sample starting before `stopAt` is checked whole even when it runs past it. m_next stays
    // on the sample not yet checked, so the next Run resumes there.
    if (sample.offset >= stopAt) return {Followed::Step::kStopped, stopAt};
    if (const std::uint64_t bad = CheckSample(pieces, sample); bad != 0)
      return {Followed::Step::kBroken, BreakAt(pieces, bad)};
    // Samples of different tracks may overlap, so a later one can end earlier; the sound end must
    // not move back.
    m_soundTo = std::max(m_soundTo, sample.offset + sample.size);
  }
  // The file must be on the medium to its end, a movie box after the media data where the
  // pieces put it.
  std::uint64_t medium = 0, left = 0;
  if (m_layout.length == 0 || !MediumOffset(pieces, m_layout.length - 1, medium, left) ||
      medium >= m_medium.Size())
    return {Followed::Step::kBroken, m_layout.length};
  // The box was read in one stretch at m_movieAt, so the pieces must put the end of the media data
  // exactly there, with the whole box inside one piece.
  if (m_movieAt != kOpen && (!MediumOffset(pieces, m_layout.mediaEnd, medium, left) || medium != m_movieAt ||
                             left < m_layout.length - m_layout.mediaEnd))
    return {Followed::Step::kBroken, m_layout.length};
  return {Followed::Step::kEnd, m_layout.length};
}

// Rules out only what is plainly foreign: nothing at all, all zeros, or the start of another MP4
// or of a JPEG. True is no proof that the bytes belong, and spans too short for a signature skip
// that test.
bool Mp4Follower::MayContinue(std::span<const std::uint8_t> first) const {
  if (first.empty()) return false;
  if (std::all_of(first.begin(), first.end(), [](std::uint8_t b) { return b == 0; })) return false;
  if (first.size() >= 8 && std::string_view(reinterpret_cast<const char*>(first.data() + 4), 4) == "ftyp"sv)
    return false;
  if (first.size() >= 3 && first[0] == 0xFF && first[1] == 0xD8 && first[2] == 0xFF) return false;
  return true;
}

}  // namespace palisade::carving::reassembly
