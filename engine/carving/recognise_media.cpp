// Video and audio headers: fixed bytes at fixed offsets.
#include <algorithm>

#include "engine/carving/mpeg_audio_frame.h"
#include "engine/carving/recognisers.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

// Callers pass a shortened count to limit how far the search goes.
bool Contains(const std::uint8_t* bytes, std::size_t count, std::string_view what) {
  return FindBytes(bytes, count, what) != kNotFound;
}

}  // namespace

// A pack header with a system header, or a sequence header with a group-of-pictures header,
// within the first 32 bytes.
FileTypeId RecogniseMpegStream(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (bytes == nullptr || count < 16) return NoType;
  // The second start code has no fixed place, so it is searched for. An MPEG-2 sequence header of
  // 12 bytes and its 10-byte extension, for example, put the group-of-pictures code at offset 22,
  // still inside the window.
  const std::size_t window = std::min<std::size_t>(count, 32);
  if (MagicAt(bytes, count, 0, "\x00\x00\x01\xBA"sv) && Contains(bytes, window, "\x00\x00\x01\xBB"sv)) return kTypeMpeg;
  if (MagicAt(bytes, count, 0, "\x00\x00\x01\xB3"sv) && Contains(bytes, window, "\x00\x00\x01\xB8"sv)) return kTypeMpeg;
  return NoType;
}

// A song in an MP4 file and a camera's low-resolution copy share the video's brands; their tracks
// tell them (ClassifyIsoMovie).
FileTypeId RecogniseIsoMedia(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count) {
  if (count < 32 || !MagicAt(bytes, count, 4, "ftyp")) return NoType;
  const bool brand = MagicAt(bytes, count, 8, "iso") || MagicAt(bytes, count, 8, "mp42") || MagicAt(bytes, count, 8, "mp41");
  return brand ? ClassifyIsoMovie(ctx, kTypeMp4) : NoType;
}

FileTypeId RecogniseRealMedia(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return MagicAt(bytes, count, 0, ".RMF") ? kTypeRm : NoType;
}

FileTypeId RecogniseAsf(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 24) return NoType;
  // The 16-byte GUID of the ASF header object. It contains zero bytes, so the literal needs sv to
  // be compared in full.
  return MagicAt(bytes, count, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv) ? kTypeWmv
                                                                                                  : NoType;
}

// "CWS" is zlib-compressed (version 6 on), "FWS" uncompressed (any version: players of every
// version write uncompressed movies too; the tag walk tells a chance match).
FileTypeId RecogniseSwf(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 8) return NoType;
  // Byte 3 is the version. The range check matters because three letters alone turn up often in
  // unrelated data.
  if (MagicAt(bytes, count, 0, "CWS") && bytes[3] >= 6 && bytes[3] <= 15) return kTypeSwf;
  if (MagicAt(bytes, count, 0, "FWS") && bytes[3] <= 60) return kTypeSwf;
  return NoType;
}

FileTypeId RecogniseAvi(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 16) return NoType;
  // The RIFF size in bytes 4 to 7 is skipped. The form type at offset 8 is what separates this
  // from WAVE, which opens with the same four letters.
  return MagicAt(bytes, count, 0, "RIFF") && MagicAt(bytes, count, 8, "AVI ") && MagicAt(bytes, count, 12, "LIST")
             ? kTypeAvi
             : NoType;
}

FileTypeId RecogniseFlv(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 16) return NoType;
  // Byte 4 holds the audio and video flags and may differ from file to file, so it is left out.
  // The four bytes after it are the big-endian header length, 9 in version 1.
  return MagicAt(bytes, count, 0, "FLV\x01"sv) && MagicAt(bytes, count, 5, "\x00\x00\x00\x09"sv) ? kTypeFlv : NoType;
}

FileTypeId Recognise3gp(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 32) return NoType;
  // Three letters of the major brand, so 3gp4, 3gp5 and the like are taken together.
  return MagicAt(bytes, count, 4, "ftyp") && MagicAt(bytes, count, 8, "3gp") ? kType3gp : NoType;
}

// The EBML header; a document type of "webm" in it makes the file a WebM one.
FileTypeId RecogniseMatroska(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 16 || !MagicAt(bytes, count, 0, "\x1A\x45\xDF\xA3"sv)) return NoType;
  const std::size_t docType = FindBytes(bytes, std::min<std::size_t>(count, 64), "\x42\x82\x84webm"sv);
  return docType != kNotFound ? kTypeWebm : kTypeMkv;
}

// The header partition pack key.
FileTypeId RecogniseMxf(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 16) return NoType;
  // The full key is compared, including the byte for the partition's status, so a header partition
  // with another status gets NoType.
  return MagicAt(bytes, count, 0, "\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01\x02\x04\x00"sv) ? kTypeMxf
                                                                                                  : NoType;
}

// The ID3v2 header: version bytes never FF, no undefined flags, a syncsafe size (each byte < 80).
FileTypeId RecogniseId3v2(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 10 || !MagicAt(bytes, count, 0, "ID3")) return NoType;
  // Only the top three flag bits may be set; a tag with any of the lower five is turned down.
  if (bytes[3] == 0xFF || bytes[4] == 0xFF || (bytes[5] & 0x1F) != 0) return NoType;
  // Four size bytes carry seven bits each. A set top bit means this is not a tag size.
  for (std::size_t i = 6; i < 10; ++i)
    if (bytes[i] >= 0x80) return NoType;
  return kTypeMp3;
}

// A song: its ID3v2 tag, or a layer III frame header followed by frames alike as far as the unit
// shows them. Such a frame begins at many a unit inside a song or a video's sound: it starts a
// file only where no other runs, and ends none (ctx.seekingEnd).
FileTypeId RecogniseMp3(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count) {
  if (MagicAt(bytes, count, 0, "ID3")) return RecogniseId3v2(ctx, bytes, count);
  if (ctx.seekingEnd || bytes == nullptr || count < 16) return NoType;
  MpegAudioFrame first;
  if (!ParseMpegAudioFrame({bytes, 4}, first) || first.layer != 3 || (bytes[3] & 3) == 2) return NoType;
  std::size_t pos = 0;
  for (std::uint64_t frames = 0; frames < kBareFrameRun && pos + 4 <= count; ++frames) {
    MpegAudioFrame frame;
    if (!ParseMpegAudioFrame({bytes + pos, 4}, frame) || frame.version != first.version) return NoType;
    pos += frame.length;
  }
  return kTypeMp3;
}

FileTypeId RecogniseMidi(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 18) return NoType;
  // The header chunk has 8 bytes of name and length and 6 of data, so the first track chunk must
  // begin at 14 and 18 bytes are needed to see its name.
  return MagicAt(bytes, count, 0, "MThd\x00\x00\x00\x06"sv) && MagicAt(bytes, count, 14, "MTrk") ? kTypeMid : NoType;
}

FileTypeId RecogniseMonkeysAudio(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return MagicAt(bytes, count, 0, "MAC ") ? kTypeApe : NoType;
}

FileTypeId RecogniseWave(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 16) return NoType;
  // The format chunk has to come first; a file that puts another chunk ahead of it is not
  // recognised.
  return MagicAt(bytes, count, 0, "RIFF") && MagicAt(bytes, count, 8, "WAVE") && MagicAt(bytes, count, 12, "fmt ")
             ? kTypeWav
             : NoType;
}

FileTypeId RecogniseQuickTime(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 16) return NoType;
  if (MagicAt(bytes, count, 0, "moov")) return kTypeMov;
  // The brand is padded with two blanks to four characters, and both are compared.
  return MagicAt(bytes, count, 4, "ftyp") && MagicAt(bytes, count, 8, "qt  ") ? kTypeMov : NoType;
}

FileTypeId RecogniseMpegAudioFrame(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  // One exact frame header is accepted, not the whole range of MPEG audio sync patterns.
  return MagicAt(bytes, count, 0, "\xFF\xFD\xE4\x00"sv) ? kTypeMp2 : NoType;
}

FileTypeId RecogniseSmaf(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return MagicAt(bytes, count, 0, "MMMD") ? kTypeMmf : NoType;
}

}  // namespace palisade::carving
