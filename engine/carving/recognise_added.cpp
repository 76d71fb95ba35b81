// Headers of the kinds carved beyond the first 49 types: audio (Ogg, FLAC, M4A, AIFF, AMR),
// pictures (WebP, HEIF, Apple icons), an archive (xz), documents (compiled help, PostScript, RTF,
// XML) and web fonts. Fixed bytes only; each format's structure walk judges the rest.
#include <zlib.h>

#include <array>
#include <algorithm>

#include "platform/byte_order.h"
#include "engine/carving/adts_frame.h"
#include "engine/carving/recognisers.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

std::uint32_t LoadBe32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// The first page of a logical stream: version 0, the beginning-of-stream flag alone, page 0.
FileTypeId RecogniseOgg(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 28 || !MagicAt(bytes, count, 0, "OggS\x00"sv)) return NoType;
  if (bytes[5] != 0x02 || LoadLe32(bytes + 18) != 0) return NoType;
  // An Opus stream's first packet is its identification header.
  return MagicAt(bytes, count, 27 + std::size_t{bytes[26]}, "OpusHead") ? kTypeOpus : kTypeOgg;
}

// AAC in ADTS frames: a run of frame headers of one stream (the same version, profile, sampling
// rate and channels), each where the one before ends. Bare frames inside another stream end no file.
FileTypeId RecogniseAdts(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count) {
  if (ctx.seekingEnd || bytes == nullptr || count < 16) return NoType;
  AdtsFrame first;
  if (!ParseAdtsFrame(bytes, count, first)) return NoType;
  for (std::size_t pos = first.length; pos + 7 <= count;) {
    AdtsFrame next;
    if (!ParseAdtsFrame(bytes + pos, count - pos, next) || next.stream != first.stream) return NoType;
    pos += next.length;
  }
  return kTypeAac;
}

// The marker, then the stream information block of 34 bytes.
FileTypeId RecogniseFlac(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 42 || !MagicAt(bytes, count, 0, "fLaC")) return NoType;
  return (bytes[4] & 0x7F) == 0 && MagicAt(bytes, count, 5, "\x00\x00\x22"sv) ? kTypeFlac : NoType;
}

// An ISO media file type box whose major brand is an audio book or song (M4A) or a HEIF still
// image. (The brands of MP4, 3GP and QuickTime are the table's rows.)
FileTypeId RecogniseIsoBrand(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 32 || !MagicAt(bytes, count, 4, "ftyp")) return NoType;
  const std::uint32_t box = LoadBe32(bytes);
  if (box < 16 || box > 4096) return NoType;
  static constexpr std::array<std::string_view, 3> kAudio{"M4A "sv, "M4B "sv, "M4P "sv};
  static constexpr std::array<std::string_view, 8> kHeif{"heic"sv, "heix"sv, "heim"sv, "heis"sv,
                                                         "hevc"sv, "hevx"sv, "mif1"sv, "msf1"sv};
  const std::string_view brand(reinterpret_cast<const char*>(bytes) + 8, 4);
  if (std::find(kAudio.begin(), kAudio.end(), brand) != kAudio.end()) return kTypeM4a;
  if (std::find(kHeif.begin(), kHeif.end(), brand) != kHeif.end()) return kTypeHeic;
  if (brand == "crx "sv) return kTypeCr3;
  return NoType;
}

FileTypeId RecogniseAiff(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 16 || !MagicAt(bytes, count, 0, "FORM")) return NoType;
  return MagicAt(bytes, count, 8, "AIFF") || MagicAt(bytes, count, 8, "AIFC") ? kTypeAiff : NoType;
}

// The narrow-band or wide-band storage format's magic line.
FileTypeId RecogniseAmr(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return MagicAt(bytes, count, 0, "#!AMR\n"sv) || MagicAt(bytes, count, 0, "#!AMR-WB\n"sv) ? kTypeAmr : NoType;
}

// A RIFF form of type WEBP whose first chunk is one of the three image chunks.
FileTypeId RecogniseWebp(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 20 || !MagicAt(bytes, count, 0, "RIFF") || !MagicAt(bytes, count, 8, "WEBPVP8")) return NoType;
  return bytes[15] == ' ' || bytes[15] == 'L' || bytes[15] == 'X' ? kTypeWebp : NoType;
}

FileTypeId RecogniseIcns(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return count >= 16 && MagicAt(bytes, count, 0, "icns") && LoadBe32(bytes + 4) >= 16 ? kTypeIcns : NoType;
}

// The stream header: magic, flags with a known check type, and their CRC32.
FileTypeId RecogniseXz(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 12 || !MagicAt(bytes, count, 0, "\xFD" "7zXZ\x00\x00"sv)) return NoType;
  const std::uint8_t check = bytes[7];
  if (check != 0 && check != 1 && check != 4 && check != 10) return NoType;
  return crc32(0, bytes + 6, 2) == LoadLe32(bytes + 8) ? kTypeXz : NoType;
}

// Compiled help: version 2 or 3 with its header length.
FileTypeId RecogniseChm(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 0x60 || !MagicAt(bytes, count, 0, "ITSF")) return NoType;
  const std::uint32_t version = LoadLe32(bytes + 4);
  const std::uint32_t header = LoadLe32(bytes + 8);
  return (version == 2 && header == 0x58) || (version == 3 && header == 0x60) ? kTypeChm : NoType;
}

// "%!PS" followed by the conformance level ("-Adobe-3.0") or a line end.
FileTypeId RecognisePostScript(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 8 || !MagicAt(bytes, count, 0, "%!PS")) return NoType;
  return bytes[4] == '-' || bytes[4] == '\n' || bytes[4] == '\r' || bytes[4] == ' ' ? kTypePs : NoType;
}

// WOFF and WOFF2 with the flavour of the font they wrap.
FileTypeId RecogniseWoff(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 48 || !(MagicAt(bytes, count, 0, "wOFF") || MagicAt(bytes, count, 0, "wOF2"))) return NoType;
  const bool flavour = MagicAt(bytes, count, 4, "\x00\x01\x00\x00"sv) || MagicAt(bytes, count, 4, "OTTO") ||
                       MagicAt(bytes, count, 4, "true") || MagicAt(bytes, count, 4, "ttcf");
  return flavour ? kTypeWoff : NoType;
}

FileTypeId RecogniseRtf(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return count >= 8 && MagicAt(bytes, count, 0, "{\\rtf1") ? kTypeRtf : NoType;
}

// The XML declaration, with the white space that must follow its name.
FileTypeId RecogniseXml(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 8 || !MagicAt(bytes, count, 0, "<?xml")) return NoType;
  return bytes[5] == ' ' || bytes[5] == '\t' || bytes[5] == '\r' || bytes[5] == '\n' ? kTypeXml : NoType;
}

// A dynamic or differencing virtual hard disk: the copy of its footer it starts with, whose
// checksum holds. (A fixed disk keeps its footer only at its end: nothing marks its start.)
FileTypeId RecogniseVhd(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 512 || !MagicAt(bytes, count, 0, "conectix")) return NoType;
  const std::uint32_t diskType = LoadBe32(bytes + 60);
  if (diskType != 3 && diskType != 4) return NoType;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < 512; ++i) sum += i >= 64 && i < 68 ? 0 : bytes[i];
  return ~sum == LoadBe32(bytes + 64) ? kTypeVhd : NoType;
}

}  // namespace palisade::carving
