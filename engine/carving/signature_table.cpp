/*
 * Finds which kind of file starts at a scanned unit, and maps types and extensions to the rows
 * that describe them. Constant format records join a recogniser to its length finder, first bytes
 * and, for many, a structure walker; table rows tie extensions and types to those records. At
 * start-up the table becomes an index by first byte, so RecogniseUnit calls only recognisers that
 * could match, and the first accepted answer wins. Row order is therefore priority. The user's
 * types live outside the table, where one row stands for them all, so lookups consult both lists.
 */
#include "engine/carving/signature_table.h"

#include <algorithm>
#include <array>

#include "engine/carving/user_signatures.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

// clang-format off
constexpr CarveFormat kMpegStream{RecogniseMpegStream, FindMpegStreamLength, false, "\x00"sv, WalkMpegStream, 6 * kGiB};
constexpr CarveFormat kIsoMedia{RecogniseIsoMedia, FindIsoMediaLength, false, "", WalkIsoMedia, 6 * kGiB};
constexpr CarveFormat kRealMedia{RecogniseRealMedia, FindRealMediaLength, false, "."};
constexpr CarveFormat kAsf{RecogniseAsf, FindAsfLength, true, "\x30"};
// The first-byte field is a set, not a sequence: "CF" admits a unit that begins with C or with F.
// It only decides whether the recogniser is called; the recogniser still has to check the header
// itself.
constexpr CarveFormat kSwf{RecogniseSwf, FindSwfLength, true, "CF", WalkSwf, 256 * kMiB};
constexpr CarveFormat kAvi{RecogniseAvi, FindRiffAviLength, true, "R"};
constexpr CarveFormat kFlv{RecogniseFlv, FindLengthUpTo6GiB, false, "F", WalkFlv, 6 * kGiB};
constexpr CarveFormat k3gp{Recognise3gp, FindLengthUpTo6GiB, false, "", WalkIsoMedia, 6 * kGiB};
constexpr CarveFormat kMatroska{RecogniseMatroska, FindLengthUpTo64GiB, false, "\x1A", WalkMatroska, 64 * kGiB};
constexpr CarveFormat kTransportStream{RecogniseTransportStream, FindTransportStreamLength, false, "\x47"};
constexpr CarveFormat kAvchd{RecogniseAvchdStream, FindLengthUpTo6GiB, false, "", WalkAvchd, 6 * kGiB};
constexpr CarveFormat kMxf{RecogniseMxf, FindLengthUpTo6GiB, false, "\x06", WalkMxf, 6 * kGiB};
constexpr CarveFormat kMp3{RecogniseMp3, FindId3v2Length, false, "I\xFF", WalkMp3, 2 * kGiB};
constexpr CarveFormat kMidi{RecogniseMidi, FindMidiLength, false, "M", WalkMidi, 256 * kMiB};
constexpr CarveFormat kMonkeysAudio{RecogniseMonkeysAudio, FindMonkeysAudioLength, false, "M"};
constexpr CarveFormat kWave{RecogniseWave, FindRiffWaveLength, true, "R"};
constexpr CarveFormat kQuickTime{RecogniseQuickTime, FindLengthUpTo6GiB, false, "", WalkIsoMedia, 6 * kGiB};
constexpr CarveFormat kMpegAudio{RecogniseMpegAudioFrame, FindLengthUpTo256MiB, false, "\xFF", WalkMpegAudio, 256 * kMiB};
constexpr CarveFormat kSmaf{RecogniseSmaf, FindLengthUpTo256MiB, false, "M", WalkSmaf, 256 * kMiB};
constexpr CarveFormat kGif{RecogniseGif, FindGifLength, false, "G", WalkGif, 128 * kMiB};
constexpr CarveFormat kBmp{RecogniseBmp, FindBmpLength, true, "B"};
constexpr CarveFormat kJpeg{RecogniseJpeg, FindJpegLength, false, "\xFF", WalkJpeg, 128 * kMiB};
constexpr CarveFormat kPng{RecognisePng, FindPngLength, false, "\x89", WalkPng, 128 * kMiB};
constexpr CarveFormat kPhotoshop{RecognisePhotoshop, FindLengthUpTo128MiB, false, "8", WalkPhotoshop, 128 * kMiB};
constexpr CarveFormat kTiff{RecogniseTiff, FindLengthUpTo128MiB, false, "MI", WalkTiff, 128 * kMiB};
// The sv suffix is needed here. A plain "\x00" literal would be measured up to its first NUL and
// give an empty view, which CanStartWith takes as "any first byte", so the recogniser would be
// called for every unit.
constexpr CarveFormat kIcon{RecogniseIcon, FindIconLength, true, "\x00"sv};
constexpr CarveFormat kOle2{RecogniseOle2, FindOle2Length, true, "\xD0", WalkOle2, kOfficeLimit};
// Shares its walker with kZip but has its own recogniser and limit. Its rows stand before the zip
// row, so a document package is tried as a document before it is tried as a plain archive.
constexpr CarveFormat kZipPackage{RecogniseZipPackage, FindZipPackageLength, false, "", WalkZip, kOfficeLimit};
constexpr CarveFormat kPdf{RecognisePdf, FindPdfLength, false, "%"};
constexpr CarveFormat kGzip{RecogniseGzip, FindLengthUpTo6GiB, false, "\x1F", WalkGzip, 6 * kGiB};
constexpr CarveFormat k7Zip{Recognise7Zip, Find7ZipLength, false, "7", Walk7Zip, 4 * kGiB};
constexpr CarveFormat kZip{RecogniseZip, FindZipLength, false, "P", WalkZip, 4 * kGiB};
constexpr CarveFormat kRar{RecogniseRar, FindRarLength, false, "R", WalkRar, 4 * kGiB};
constexpr CarveFormat kCabinet{RecogniseCabinet, FindCabinetLength, true, "M"};
// There is no length finder here, so code that uses the finder must test it for null first; the
// length can come from the walker alone.
constexpr CarveFormat kExecutable{RecogniseExecutable, nullptr, false, "M", WalkExecutable, 2 * kGiB};
// With neither a finder nor a walker, RecogniseUnit takes the recogniser's answer as it is: the
// start check needs a walker.
constexpr CarveFormat kDiskImageBackup{RecogniseDiskImageBackup, nullptr, false, "\xFE"};
constexpr CarveFormat kSqlite{RecogniseSqlite, FindLengthUpTo4GiB, false, "S", WalkSqlite, 4 * kGiB};
constexpr CarveFormat kOutlookExpress{RecogniseOutlookExpress, FindLengthUpTo2GiB, false, "\xCF", WalkOutlookExpress, 2 * kGiB};
// A store states its size, up to the 50 GB a Unicode store may grow to.
constexpr CarveFormat kOutlook{RecogniseOutlook, FindLengthUpTo2GiB, false, "!", WalkOutlook, 64 * kGiB};
// Shares the first byte 0xD0 with kOle2, whose rows come earlier. This recogniser is reached only
// when the OLE2 one answers NoType or its find is rejected at the start check.
constexpr CarveFormat kFlashSource{RecogniseFlashSource, FindLengthUpTo256MiB, false, "\xD0"};
constexpr CarveFormat kTrueType{RecogniseTrueType, FindTrueTypeLength, true, "\x00"sv};
// The kinds beyond the first 49 types. Where the structure cannot be followed, the file runs to
// the next header as for the formats without an end marker.
constexpr CarveFormat kOgg{RecogniseOgg, FindLengthUpTo4GiB, false, "O", WalkOgg, 4 * kGiB};
constexpr CarveFormat kFlac{RecogniseFlac, FindLengthUpTo2GiB, false, "f", WalkFlac, 2 * kGiB};
constexpr CarveFormat kIsoBrand{RecogniseIsoBrand, FindLengthUpTo6GiB, false, "\x00"sv, WalkIsoMedia, 6 * kGiB};
constexpr CarveFormat kAiff{RecogniseAiff, FindLengthUpTo2GiB, false, "F", WalkAiff, 2 * kGiB};
constexpr CarveFormat kAmr{RecogniseAmr, FindLengthUpTo256MiB, false, "#", WalkAmr, 256 * kMiB};
constexpr CarveFormat kWebp{RecogniseWebp, FindLengthUpTo128MiB, false, "R", WalkWebp, 128 * kMiB};
constexpr CarveFormat kIcns{RecogniseIcns, FindLengthUpTo128MiB, false, "i", WalkIcns, 128 * kMiB};
constexpr CarveFormat kXz{RecogniseXz, FindLengthUpTo4GiB, false, "\xFD", WalkXz, 4 * kGiB};
constexpr CarveFormat kChm{RecogniseChm, FindLengthUpTo2GiB, false, "I", WalkChm, 2 * kGiB};
constexpr CarveFormat kPostScript{RecognisePostScript, FindLengthUpTo256MiB, false, "%", WalkPostScript, 256 * kMiB};
constexpr CarveFormat kWoff{RecogniseWoff, FindLengthUpTo128MiB, false, "w", WalkWoff, 128 * kMiB};
constexpr CarveFormat kRtf{RecogniseRtf, FindLengthUpTo256MiB, false, "{", WalkRtf, 256 * kMiB};
constexpr CarveFormat kXml{RecogniseXml, FindLengthUpTo256MiB, false, "<", WalkXml, 256 * kMiB};
// 0xFF also admits the MP3, MPEG audio and JPEG recognisers. Their rows come earlier in the table,
// so AAC is tried only after all three have declined or been rejected.
constexpr CarveFormat kAdts{RecogniseAdts, FindLengthUpTo256MiB, false, "\xFF", WalkAdts, 256 * kMiB};
constexpr CarveFormat kVhd{RecogniseVhd, FindLengthUpTo64GiB, false, "c", WalkVhd, 2048 * kGiB, true};
// Camera raw. The TIFF-based ones share the TIFF row's recogniser, which tells them apart.
constexpr CarveFormat kCameraTiff{RecogniseTiff, FindLengthUpTo256MiB, false, "MI", WalkCameraTiff, 2 * kGiB};
// Uses the same recogniser as kIsoBrand, whose m4a row comes first, so the index never lists this
// row. The record matters when a row is looked up by type or extension, which yields WalkCr3.
constexpr CarveFormat kCr3{RecogniseIsoBrand, FindLengthUpTo6GiB, false, "\x00"sv, WalkCr3, 6 * kGiB};
constexpr CarveFormat kCrw{RecogniseCrw, FindLengthUpTo256MiB, false, "I", WalkCrw, 256 * kMiB};
constexpr CarveFormat kRaf{RecogniseRaf, FindLengthUpTo256MiB, false, "F", WalkRaf, 2 * kGiB};
constexpr CarveFormat kMrw{RecogniseMrw, FindLengthUpTo256MiB, false, "\x00"sv, WalkMrw, 2 * kGiB};
constexpr CarveFormat kX3f{RecogniseX3f, FindLengthUpTo256MiB, false, "F", WalkX3f, 2 * kGiB};
// ISO-family and camera side files, document packages and further stills. A THM is a JPEG, an
// LRV an MP4 and the document packages ZIP archives: those rows share their formats.
constexpr CarveFormat kAvif{RecogniseAvif, FindLengthUpTo128MiB, false, "\x00"sv, WalkIsoMedia, 128 * kMiB};
// Two possible first bytes: 0x00 for the box container and 0xFF for the bare codestream. Without
// sv the view would end before the NUL and lose both.
constexpr CarveFormat kJxl{RecogniseJxl, FindLengthUpTo128MiB, false, "\x00\xFF"sv, WalkJxl, 2 * kGiB};
constexpr CarveFormat kDjvu{RecogniseDjvu, FindLengthUpTo256MiB, false, "A", WalkDjvu, 4 * kGiB};
// Same recogniser and walker as kPhotoshop but a limit of 64 GiB instead of 128 MiB. The psd row
// comes first and is the one indexed, so this larger limit applies only to code that looks up the
// psb row.
constexpr CarveFormat kPsb{RecognisePhotoshop, FindLengthUpTo6GiB, false, "8", WalkPhotoshop, 64 * kGiB};

// Disk and disc images whose tables prove their end: what lies inside is their own.
// An ISO 9660 image starts with zeros, or with the boot code of a hybrid image's boot record.
constexpr CarveFormat kIso9660{RecogniseIso9660, FindLengthUpTo64GiB, false, "\x00\x33\xEB\xFA"sv, WalkIso9660,
                               2048 * kGiB, true};
constexpr CarveFormat kVmdk{RecogniseVmdk, FindLengthUpTo64GiB, false, "K", WalkVmdk, 2048 * kGiB, true};
constexpr CarveFormat kVhdx{RecogniseVhdx, FindLengthUpTo64GiB, false, "v", WalkVhdx, 2048 * kGiB, true};
// A write-ahead log's magic number is stored big-endian and begins with 0x37, the character 7. The
// 7-Zip row has the same first byte and is tried first.
constexpr CarveFormat kSqliteWal{RecogniseSqliteWal, FindLengthUpTo4GiB, false, "7", WalkSqliteWal, 4 * kGiB};
// Shares its first byte and walker with kOutlook but not its recogniser, so both are listed for
// "!", with pst tried before ost.
constexpr CarveFormat kOfflineStore{RecogniseOfflineStore, FindLengthUpTo2GiB, false, "!", WalkOutlook, 64 * kGiB};
// Text by its content: the bytes a text may begin with (white space, printable ASCII, 8-bit and
// UTF-8 characters, the byte order marks).
constexpr std::string_view kTextFirstBytes =
    "\x09\x0A\x0B\x0C\x0D\x1B !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
    "abcdefghijklmnopqrstuvwxyz{|}~"
    "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"
    "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F"
    "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF"
    "\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF"
    "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF"
    "\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF"
    "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"
    "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF";
// The set must cover every byte the text recogniser can accept at the start: a byte left out here
// never reaches it. With no walker given, text skips the start check.
constexpr CarveFormat kText{RecogniseText, FindTextLength, false, kTextFirstBytes};
// The user's types: their headers may lie at any offset, so any first byte.
constexpr CarveFormat kUserTypes{RecogniseUserSignature, FindUserSignatureLength, false, ""};

// The array's size is a sum of counts, so adding a row means raising the matching count. Too small
// a sum does not compile; too large a one leaves blank rows at the end without a format, which
// BuildIndex would dereference. Where rows share a type or extension, lookups return the first,
// and a type's first extension is the one CarvedTypes names it by.
constexpr std::array<SignatureRow, kSignatureRowCount + kAddedRowCount + kFamilyRowCount + kMoreAddedRowCount +
                                      kUserRowCount + kTextRowCount>
    kRows{{
    {"mpeg", kTypeMpeg, &kMpegStream}, {"mpg", kTypeMpeg, &kMpegStream}, {"vob", kTypeMpeg, &kMpegStream},
    {"mp4", kTypeMp4, &kIsoMedia},
    {"rmvb", kTypeRm, &kRealMedia}, {"rm", kTypeRm, &kRealMedia},
    {"wmv", kTypeWmv, &kAsf}, {"asf", kTypeWmv, &kAsf}, {"wma", kTypeWmv, &kAsf},
    {"swf", kTypeSwf, &kSwf},
    {"avi", kTypeAvi, &kAvi},
    {"flv", kTypeFlv, &kFlv},
    {"3gp", kType3gp, &k3gp},
    {"mkv", kTypeMkv, &kMatroska},
    {"ts", kTypeTs, &kTransportStream},
    {"mts", kTypeMts, &kAvchd},
    {"mxf", kTypeMxf, &kMxf},
    {"mp3", kTypeMp3, &kMp3},
    {"mid", kTypeMid, &kMidi},
    {"ape", kTypeApe, &kMonkeysAudio},
    {"wav", kTypeWav, &kWave},
    {"mov", kTypeMov, &kQuickTime},
    {"mp2", kTypeMp2, &kMpegAudio},
    {"mmf", kTypeMmf, &kSmaf},
    {"gif", kTypeGif, &kGif},
    {"bmp", kTypeBmp, &kBmp}, {"dib", kTypeBmp, &kBmp},
    {"jpg", kTypeJpg, &kJpeg}, {"jpeg", kTypeJpg, &kJpeg}, {"jpe", kTypeJpg, &kJpeg}, {"jfif", kTypeJpg, &kJpeg},
    {"png", kTypePng, &kPng},
    {"psd", kTypePsd, &kPhotoshop},
    {"tif", kTypeTif, &kTiff}, {"tiff", kTypeTif, &kTiff},
    {"ico", kTypeIco, &kIcon},
    {"doc", kTypeDoc, &kOle2}, {"dot", kTypeDoc, &kOle2}, {"wps", kTypeDoc, &kOle2}, {"wpt", kTypeDoc, &kOle2},
    {"xls", kTypeXls, &kOle2}, {"xlt", kTypeXls, &kOle2}, {"xla", kTypeXls, &kOle2}, {"et", kTypeXls, &kOle2},
    {"ett", kTypeXls, &kOle2},
    {"ppt", kTypePpt, &kOle2}, {"pot", kTypePpt, &kOle2}, {"pps", kTypePpt, &kOle2}, {"dps", kTypePpt, &kOle2},
    {"dpt", kTypePpt, &kOle2},
    {"ole", kTypeOle, &kOle2},
    {"docx", kTypeDocx, &kZipPackage}, {"docm", kTypeDocx, &kZipPackage}, {"dotm", kTypeDocx, &kZipPackage},
    {"dotx", kTypeDocx, &kZipPackage},
    {"xlsx", kTypeXlsx, &kZipPackage}, {"xlsb", kTypeXlsx, &kZipPackage}, {"xlsm", kTypeXlsx, &kZipPackage},
    {"xlam", kTypeXlsx, &kZipPackage}, {"xltx", kTypeXlsx, &kZipPackage}, {"xltm", kTypeXlsx, &kZipPackage},
    {"pptx", kTypePptx, &kZipPackage}, {"pptm", kTypePptx, &kZipPackage}, {"potx", kTypePptx, &kZipPackage},
    {"potm", kTypePptx, &kZipPackage}, {"ppsx", kTypePptx, &kZipPackage}, {"ppsm", kTypePptx, &kZipPackage},
    {"mso07", kTypeMso07, &kZipPackage},
    {"pdf", kTypePdf, &kPdf},
    {"gz", kTypeGz, &kGzip}, {"gzip", kTypeGz, &kGzip},
    {"7z", kType7z, &k7Zip},
    {"zip", kTypeZip, &kZip},
    {"rar", kTypeRar, &kRar},
    {"cab", kTypeCab, &kCabinet},
    {"exe", kTypeExe, &kExecutable},
    {"dll", kTypeDll, &kExecutable},
    {"sys", kTypeSys, &kExecutable},
    {"gho", kTypeGho, &kDiskImageBackup},
    {"db", kTypeDb, &kSqlite},
    {"dbx", kTypeDbx, &kOutlookExpress},
    {"pst", kTypePst, &kOutlook},
    {"fla", kTypeFla, &kFlashSource},
    {"ttf", kTypeTtf, &kTrueType},
    // Beyond the first 49 types.
    {"ogg", kTypeOgg, &kOgg},
    {"flac", kTypeFlac, &kFlac},
    {"m4a", kTypeM4a, &kIsoBrand},
    {"heic", kTypeHeic, &kIsoBrand},
    {"aiff", kTypeAiff, &kAiff},
    {"amr", kTypeAmr, &kAmr},
    {"webp", kTypeWebp, &kWebp},
    {"icns", kTypeIcns, &kIcns},
    {"xz", kTypeXz, &kXz},
    {"chm", kTypeChm, &kChm},
    {"ps", kTypePs, &kPostScript},
    {"woff", kTypeWoff, &kWoff},
    {"rtf", kTypeRtf, &kRtf},
    {"xml", kTypeXml, &kXml},
    // Camera raw.
    {"cr2", kTypeCr2, &kCameraTiff},
    {"cr3", kTypeCr3, &kCr3},
    {"crw", kTypeCrw, &kCrw},
    {"nef", kTypeNef, &kCameraTiff}, {"nrw", kTypeNef, &kCameraTiff},
    {"arw", kTypeArw, &kCameraTiff}, {"sr2", kTypeArw, &kCameraTiff}, {"srf", kTypeArw, &kCameraTiff},
    {"dng", kTypeDng, &kCameraTiff},
    {"orf", kTypeOrf, &kCameraTiff},
    {"rw2", kTypeRw2, &kCameraTiff},
    {"raf", kTypeRaf, &kRaf},
    {"pef", kTypePef, &kCameraTiff},
    {"srw", kTypeSrw, &kCameraTiff},
    {"x3f", kTypeX3f, &kX3f},
    {"mrw", kTypeMrw, &kMrw},
    {"iiq", kTypeIiq, &kCameraTiff},
    {"3fr", kType3fr, &kCameraTiff},
    {"webm", kTypeWebm, &kMatroska},
    {"opus", kTypeOpus, &kOgg},
    {"aac", kTypeAac, &kAdts},
    {"vhd", kTypeVhd, &kVhd},
    // ISO-family and camera side files, document packages and further stills.
    {"avif", kTypeAvif, &kAvif},
    {"lrv", kTypeLrv, &kIsoMedia},
    {"thm", kTypeThm, &kJpeg},
    {"epub", kTypeEpub, &kZip},
    {"odt", kTypeOdt, &kZip},
    {"ods", kTypeOds, &kZip},
    {"odp", kTypeOdp, &kZip},
    {"jxl", kTypeJxl, &kJxl},
    {"djvu", kTypeDjvu, &kDjvu}, {"djv", kTypeDjvu, &kDjvu},
    {"psb", kTypePsb, &kPsb},
    {"iso", kTypeIso, &kIso9660},
    {"vmdk", kTypeVmdk, &kVmdk},
    {"vhdx", kTypeVhdx, &kVhdx},
    {"wal", kTypeWal, &kSqliteWal},
    {"ost", kTypeOst, &kOfflineStore},
    // The user's types (the row has no extension of its own), then text, last of all.
    {"", kFirstUserType, &kUserTypes},
    {"txt", kTypeTxt, &kText},
    {"csv", kTypeCsv, &kText},
    {"html", kTypeHtml, &kText},
    {"json", kTypeJson, &kText},
    {"log", kTypeLog, &kText},
    {"cpp", kTypeCSource, &kText},
    {"py", kTypePython, &kText},
    {"sh", kTypeShell, &kText},
}};
// clang-format on

// For every value of a unit's first byte, the rows worth calling, in table order, one row per
// recogniser (rows of one format share it, so the first of them answers for all).
constexpr std::size_t kMostCandidates = 16;
// The rows to try for one first byte, held as positions in kRows. Only the first `count` entries
// mean anything; the rest are zero, which is also a valid row number, so loops must stop at
// `count`.
struct CandidateList {
  std::array<std::uint8_t, kMostCandidates> rows{};
  std::uint8_t count = 0;
};
using CandidateIndex = std::array<CandidateList, 256>;

// Whether a unit beginning with this byte is worth showing to the format's recogniser. An empty
// set means the format cannot be told by its first byte and is admitted for all of them.
bool CanStartWith(const CarveFormat& format, unsigned byte) {
  if (format.firstBytes.empty()) return true;
  // The cast gives the byte the same sign as the characters in the literals: where char is signed,
  // 255 becomes -1, which is also what "\xFF" holds.
  return format.firstBytes.find(static_cast<char>(byte)) != std::string_view::npos;
}

// Tests every row against each of the 256 byte values once, so a scan needs no such search per
// unit. It runs during static initialisation and may do so because kRows is constexpr and already
// complete by then.
CandidateIndex BuildIndex() {
  CandidateIndex index{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    CandidateList& list = index[byte];
    for (std::size_t i = 0; i < kRows.size(); ++i) {
      const CarveFormat& format = *kRows[i].format;
      if (!CanStartWith(format, byte)) continue;
      bool seen = false;
      for (std::size_t k = 0; k < list.count; ++k) seen = seen || kRows[list.rows[k]].format->recognise == format.recognise;
      if (seen) continue;
      // Checked before the write, so the array is never overrun. A format that gives some byte a
      // seventeenth recogniser stops the program at start-up, before any scan; kMostCandidates
      // then has to grow.
      if (list.count == kMostCandidates) std::abort();  // the table outgrew the index: a build-time mistake
      // Row numbers are kept in one byte, which holds only while the table has at most 256 rows.
      list.rows[list.count++] = static_cast<std::uint8_t>(i);
    }
  }
  return index;
}

// Built once at start; read for every unit of a scan.
const CandidateIndex kIndex = BuildIndex();

// Folds A to Z only, by adding 32 ('A' is 65, 'a' is 97), so the result does not depend on the
// locale. Bytes beyond ASCII must match exactly.
bool SameTextNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// The span covers the whole table, including the row that stands for the user's types, so callers
// that list extensions must handle that row themselves, as CarvedTypes does.
std::span<const SignatureRow> SignatureTable() { return kRows; }

const SignatureRow* FirstRowOfType(FileTypeId type) {
  if (type >= kFirstUserType) {
    for (const SignatureRow& row : UserSignatureRows())
      if (row.type == type) return &row;
    return nullptr;
  }
  for (const SignatureRow& row : kRows)
    if (row.type == type) return &row;
  return nullptr;
}

// One entry per type, in the order the types first appear, with every extension gathered under it:
// mpeg, mpg and vob become one entry named mpeg with three extensions.
std::vector<CarvedType> CarvedTypes() {
  std::vector<CarvedType> types;
  const auto add = [&](const SignatureRow& row) {
    auto it = std::find_if(types.begin(), types.end(), [&](const CarvedType& t) { return t.type == row.type; });
    // Inserting may move the vector's storage, so `it` is taken anew from insert before it is used
    // below.
    if (it == types.end()) it = types.insert(types.end(), CarvedType{row.type, row.extension, {}});
    it->extensions.push_back(row.extension);
  };
  for (const SignatureRow& row : kRows) {
    if (!row.extension.empty()) {
      add(row);
    } else {
      for (const SignatureRow& user : UserSignatureRows()) add(user);
    }
  }
  return types;
}

// The extension is given without its dot, in either case: JPG finds jpg, .jpg finds nothing.
// Built-in rows are searched first, so a user type with the same extension as one of them is not
// returned.
const SignatureRow* FindRowByExtension(std::string_view ext) {
  if (ext.empty()) return nullptr;
  for (const SignatureRow& row : kRows)
    if (SameTextNoCase(row.extension, ext)) return &row;
  for (const SignatureRow& row : UserSignatureRows())
    if (SameTextNoCase(row.extension, ext)) return &row;
  return nullptr;
}

// Tries the candidates for the unit's first byte in table order and returns the first that is
// accepted, or an empty result. With checkStart, a format that has a walker must also pass a look
// at its structure. The unit must be the one at ctx.cursor, since the walk begins there and not at
// `bytes`.
Recognition RecogniseUnit(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count, bool checkStart) {
  if (bytes == nullptr || count == 0) return {};
  const CandidateList& list = kIndex[bytes[0]];
  for (std::size_t k = 0; k < list.count; ++k) {
    const SignatureRow& row = kRows[list.rows[k]];
    const FileTypeId type = row.format->recognise(ctx, bytes, count);
    if (type == NoType) continue;
    if (checkStart && row.format->walk != nullptr) {
      WalkSource start(ctx, ctx.cursor, row.format->walkLimit);
      start.SetStartOnly(true);
      // Only an outcome of kJunk rejects the find; any other outcome lets it stand. A rejection is
      // counted and the search goes on, so a later recogniser may still claim the unit.
      if (row.format->walk(start).outcome == Walk::Outcome::kJunk) {
        ++ctx.rejectedAtStart;
        continue;
      }
    }
    // The row is the first one using this recogniser, while the type is what the recogniser
    // answered, and the two can differ: a CR2 comes back with the tif row and kTypeCr2.
    // FirstRowOfType gives the row that belongs to the type.
    return {&row, type};
  }
  return {};
}

}  // namespace palisade::carving
