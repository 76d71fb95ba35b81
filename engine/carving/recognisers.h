#pragma once
// Header recognisers: each looks at one unit's bytes and answers the type of the file that starts
// there, or NoType. They keep no state; the few that read further units or depend on the scan's
// situation use the CarveContext.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/carving/carve_types.h"

namespace palisade::carving {

using Recogniser = FileTypeId (*)(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);

// True when count covers offset + magic and the bytes there equal magic.
inline bool MagicAt(const std::uint8_t* bytes, std::size_t count, std::size_t offset, std::string_view magic) {
  // The order of the tests matters: offset <= count comes before count - offset, which would
  // otherwise wrap to a huge value. With count 16, offset 14 and a 4-byte magic, 2 bytes remain
  // and the answer is false before memcmp reads anything. A magic with zero bytes must be passed
  // as an sv literal, or it is cut at the first zero.
  return bytes != nullptr && offset <= count && magic.size() <= count - offset &&
         std::memcmp(bytes + offset, magic.data(), magic.size()) == 0;
}

// Video and audio.
FileTypeId RecogniseMpegStream(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseIsoMedia(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseRealMedia(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseAsf(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseSwf(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseAvi(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseFlv(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId Recognise3gp(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseMatroska(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseMxf(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseId3v2(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseMp3(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);  // ID3v2 or frames
FileTypeId RecogniseMidi(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseMonkeysAudio(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseWave(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseQuickTime(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseMpegAudioFrame(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseSmaf(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);

// Transport streams (these read further units).
FileTypeId RecogniseTransportStream(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
// Reads no further unit; it takes just ctx.mtsFlag from the context, to tell a new recording from
// the continuation of one being sized.
FileTypeId RecogniseAvchdStream(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);

// Pictures.
FileTypeId RecogniseGif(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseBmp(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
// Needs the JFIF or Exif name as well as the marker, so a picture that opens with another segment
// gets NoType.
FileTypeId RecogniseJpeg(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecognisePng(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecognisePhotoshop(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
// A TIFF, or a camera raw file built on TIFF (see ClassifyTiff).
FileTypeId RecogniseTiff(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseIcon(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);

// Office documents (OLE2 and the ZIP package read further units).
FileTypeId RecogniseOle2(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
// Does not check the magic itself, so callers must have done so. It never answers NoType: a failed
// read, a short header or an unknown directory gives kTypeOle. Its reads overwrite the context's
// probe buffer.
FileTypeId ClassifyOleDocument(CarveContext& ctx, const std::uint8_t* header, std::size_t count);
// A plain ZIP archive gets NoType here when no member name decides, which leaves it to
// RecogniseZip.
FileTypeId RecogniseZipPackage(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
// Takes no bytes because it reads its own blocks from ctx.cursor. A failed read ends the search
// with NoType, even if earlier blocks were read.
FileTypeId ClassifyZipPackage(CarveContext& ctx);
FileTypeId RecognisePdf(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);

// Archives, executables and the rest.
FileTypeId RecogniseGzip(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId Recognise7Zip(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
// Accepts any local file header, office packages included, so it has to be tried after
// RecogniseZipPackage.
FileTypeId RecogniseZip(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseRar(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseCabinet(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
// The PE header must be near the start: an offset up to 0x1E8 keeps the fields read inside the
// first 512 bytes.
FileTypeId RecogniseExecutable(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseDiskImageBackup(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseSqlite(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseOutlookExpress(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseOutlook(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
// Compares four of the eight magic bytes that RecogniseOle2 compares, so it must come after that
// one or it would claim every compound file.
FileTypeId RecogniseFlashSource(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
// The table directory and the 4 bytes after it must fit in count; 512 bytes allow up to 31 tables,
// as 16 * 31 + 16 = 512.
FileTypeId RecogniseTrueType(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);

// The kinds carved beyond the first 49 types.
FileTypeId RecogniseOgg(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseFlac(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseIsoBrand(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);  // M4A, HEIF
FileTypeId RecogniseAiff(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseAmr(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseWebp(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseIcns(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseXz(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseChm(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecognisePostScript(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseWoff(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseRtf(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseXml(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);

FileTypeId RecogniseAdts(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);  // AAC
FileTypeId RecogniseVhd(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);

// Camera raw. ClassifyTiff answers the raw type of a TIFF-based file (by its header magic, the DNG
// version tag, or the camera's make with sensor data), kTypeTif for a plain TIFF, NoType for no
// TIFF; it may read the file's first 16 KiB.
FileTypeId ClassifyTiff(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseCrw(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseRaf(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseMrw(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseX3f(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);

// ISO-family and camera side files. ClassifyIsoMovie reads the movie box of the file at
// ctx.cursor: a song (sound tracks only) is kTypeM4a, a camera's low-resolution copy of a video
// kTypeLrv, anything else `plain`. ClassifyExifJpeg answers kTypeThm for a camera's thumbnail
// beside a video, else kTypeJpg; both may read the file's first units.
FileTypeId ClassifyIsoMovie(CarveContext& ctx, FileTypeId plain);
FileTypeId ClassifyExifJpeg(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseAvif(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
// A ZIP archive's type by its first member: EPUB and OpenDocument files name their kind in a
// stored first member "mimetype"; anything else is kTypeZip.
FileTypeId ClassifyZipByFirstMember(const std::uint8_t* bytes, std::size_t count);
// Still pictures: JPEG XL (bare codestream or its box container), DjVu.
FileTypeId RecogniseJxl(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseDjvu(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
// Disk and disc images (the ISO recogniser reads the unit 32 KiB on).
FileTypeId RecogniseIso9660(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseVmdk(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseVhdx(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);

// A database's write-ahead log; an offline mail store.
FileTypeId RecogniseSqliteWal(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
FileTypeId RecogniseOfflineStore(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);

// Text by its content (tried after every other format; see recognise_text.cpp): the kind of text,
// kTypeTxt to kTypeShell.
FileTypeId RecogniseText(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);

}  // namespace palisade::carving
