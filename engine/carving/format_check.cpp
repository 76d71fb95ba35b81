#include "engine/carving/format_check.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/carving/reassembly/mp4_follower.h"
#include "engine/carving/signature_table.h"
#include "engine/carving/walk_source.h"
#include "platform/file.h"
#include "storage/disk_reader.h"

namespace palisade::carving {

namespace {

constexpr std::size_t kHeadBytes = 65536;

// Bytes after the structure's end that are no damage: camera trailers after a JPEG's end of
// image, text after a text document's end (blank lines, an XML comment), tags of kinds not
// walked (a few KiB) after MPEG audio, and the rest of a FLAC stream's last frame (its checksum
// may check by chance before the frame's true end).
bool TrailerAllowed(FileTypeId type, std::uint64_t trailer) {
  return type == kTypeJpg || type == kTypeXml || type == kTypeRtf || type == kTypePs ||
         ((type == kTypeMp3 || type == kTypeMp2) && trailer <= 16384) || (type == kTypeFlac && trailer <= 65536);
}

bool ZerosFrom(WalkSource& src, std::uint64_t from) {
  while (from < src.Limit()) {
    const auto chunk = src.GetUpTo(from, WalkSource::kMaxSpan);
    if (chunk.empty()) return false;
    if (std::any_of(chunk.begin(), chunk.end(), [](std::uint8_t b) { return b != 0; })) return false;
    from += chunk.size();
  }
  return true;
}

// The walk's bytes as a medium, for the movie follower.
class WalkBytes final : public reassembly::MediumBytes {
 public:
  explicit WalkBytes(WalkSource& src) : m_src(src) {}
  [[nodiscard]] std::span<const std::uint8_t> Get(std::uint64_t offset, std::size_t count) override {
    return m_src.GetUpTo(offset, std::min(count, WalkSource::kMaxSpan));
  }
  [[nodiscard]] std::uint64_t Size() const override { return m_src.Limit(); }

 private:
  WalkSource& m_src;
};

// A movie's box walk cannot see media data that runs on into another file's clusters: its sample
// table can. True when the table is read and a video sample does not start as its codec says.
bool MovieSamplesBreak(FileTypeId type, WalkSource& src, std::uint64_t firstRunBytes) {
  if (type != kTypeMp4 && type != kTypeMov && type != kType3gp) return false;
  WalkBytes bytes(src);
  reassembly::Mp4Follower follower(bytes, false);
  const reassembly::Pieces whole{{0, reassembly::kOpen}};
  if (!follower.Start(whole)) return false;
  const reassembly::Followed read = follower.Run(whole, reassembly::kOpen);
  return read.step == reassembly::Followed::Step::kBroken && read.at > firstRunBytes && read.at <= src.Limit();
}

FormatVerdict Judge(std::string_view extension, WalkSource& src, std::span<const std::uint8_t> head,
                    std::uint64_t firstRunBytes) {
  const SignatureRow* row = FindRowByExtension(extension);
  if (row == nullptr || row->format->walk == nullptr) return FormatVerdict::kNotJudged;
  // The header test first: bytes of another format are a naming matter, not damage. The few
  // header tests that read on (OLE2, ZIP packages) read the file's first 64 KiB.
  std::vector<std::uint8_t> padded(head.begin(), head.end());
  padded.resize((padded.size() + 511) / 512 * 512, 0);
  if (padded.empty()) return FormatVerdict::kNotJudged;
  DiskReader reader;
  if (OpenSource(reader, std::make_unique<MemoryByteSource>(padded), 512) != 0) return FormatVerdict::kNotJudged;
  CarveContext ctx;
  ctx.reader = &reader;
  ctx.tsFlag = false;
  const FileTypeId type = row->format->recognise(ctx, padded.data(), std::min<std::size_t>(padded.size(), 512));
  if (type == NoType) return FormatVerdict::kNotJudged;
  const Walk walk = row->format->walk(src);
  switch (walk.outcome) {
    case Walk::Outcome::kUnknown: return FormatVerdict::kNotJudged;
    case Walk::Outcome::kBroken:
    case Walk::Outcome::kJunk:
      return src.Reached() > firstRunBytes ? FormatVerdict::kDamaged : FormatVerdict::kNotJudged;
    case Walk::Outcome::kEnd: break;
  }
  if (MovieSamplesBreak(row->type, src, firstRunBytes)) return FormatVerdict::kDamaged;
  if (walk.length >= src.Limit() || TrailerAllowed(type, src.Limit() - walk.length) || ZerosFrom(src, walk.length))
    return FormatVerdict::kSound;
  return FormatVerdict::kDamaged;
}

}  // namespace

FormatVerdict CheckFormat(std::string_view extension, std::span<const std::uint8_t> bytes,
                          std::uint64_t firstRunBytes) {
  WalkSource src(bytes);
  return Judge(extension, src, bytes.first(std::min(bytes.size(), kHeadBytes)), firstRunBytes);
}

FormatVerdict CheckFormatOfFile(std::string_view extension, const std::string& path,
                                std::uint64_t firstRunBytes) {
  FileHandle fd;
  if (OpenForReading(path, fd, true) != kErrorSuccess) return FormatVerdict::kNotJudged;
  FormatVerdict verdict = FormatVerdict::kNotJudged;
  FileInfo info;
  if (StatHandle(fd.Get(), info) == kErrorSuccess && info.kind == FileKind::kRegular) {
    std::vector<std::uint8_t> head(kHeadBytes);
    std::size_t got = 0;
    if (ReadAt(fd.Get(), head.data(), head.size(), 0, got) == kErrorSuccess && got > 0) {
      head.resize(got);
      // A file the head holds whole is walked there, not read a second time.
      if (got == info.size) {
        WalkSource src{std::span<const std::uint8_t>(head)};
        verdict = Judge(extension, src, head, firstRunBytes);
      } else {
        WalkSource src(fd.Get(), info.size);
        verdict = Judge(extension, src, head, firstRunBytes);
      }
    }
  }
  return verdict;
}

}  // namespace palisade::carving
