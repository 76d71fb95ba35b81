/*
 * Keeps a text file of records saying where the volumes of image files lie, and builds a Source
 * from a record when one still fits. RememberImageVolume reads the records, swaps in the fresh one
 * and rewrites the whole file, all under the ScanFolderIndex transaction. ResolveSavedImageSource
 * reads them without that lock and hands over to ResolveImageSource when no record matches the
 * image's size and time, or when the opened medium differs from the record. The file itself is the
 * state the two share, and ParseImageVolumes and EncodeImageVolumes must agree on its layout.
 * Records stand in the order they were last remembered, oldest first.
 */
#include "session/image_volumes.h"

#include <unistd.h>

#include <charconv>

#include "platform/error_codes.h"
#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/user_folders.h"
#include "shell/scan_folder_index.h"

namespace palisade::session {

namespace {

// More than any user keeps images of: the oldest records go first.
constexpr std::size_t kMaxRecords = 1000;
// Larger than any file of real use: a bigger one is not read.
constexpr std::size_t kMaxFileBytes = 4u << 20;

// The kinds ParseImageVolumes can recognise by name. A kind that EncodeImageVolumes writes but
// that is not listed here would have its lines dropped on the next read.
constexpr VolumeKind kKinds[] = {VolumeKind::kNtfs, VolumeKind::kFat, VolumeKind::kExt, VolumeKind::kExFat,
                                 VolumeKind::kUnrecognised};

template <typename T>
bool ParseWhole(std::string_view text, T& value) {
  // Twenty digits hold the largest 64-bit value, 18446744073709551615, so a longer text cannot be
  // a plain number here.
  if (text.empty() || text.size() > 20) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: "70000" for the 16-bit volume id is out of range, while "12x" yields 12
  // but stops before the x. Either one refuses the field.
  return ec == std::errc() && end == text.data() + text.size();
}

// Splits at each tab and keeps empty fields, so "a", two tabs and "b" give three fields with the
// middle one empty; the field count in ParseImageVolumes relies on that. The views point into the
// caller's text, which must outlive them.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0;;) {
    const std::size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

// A tab in the path would shift the fields after it and a line break would cut the record in two.
// The format has no escaping, so such a path cannot be kept at all.
bool Writable(const ImageVolume& v) {
  return !v.imagePath.empty() && v.imagePath.find_first_of("\t\n\r") == std::string::npos;
}

// Size and modification time of the file at path; false when it is no regular file.
bool StampOf(const std::string& path, std::uint64_t& size, std::uint64_t& time) {
  FileInfo info;
  if (StatFollow(path, info) != kErrorSuccess || info.kind != FileKind::kRegular) return false;
  size = info.size;
  // One number in nanoseconds: 5 s and 7 ns become 5000000007. It is compared for equality only,
  // so no order of times depends on it.
  time = static_cast<std::uint64_t>(info.modified.seconds) * 1000000000ull + info.modified.nanoseconds;
  return true;
}

std::vector<ImageVolume> ReadRecords() {
  FileHandle fd;
  FileInfo info;
  // The kind is asked of the open handle, not of the path, so the answer is about the very file
  // that is then read. A file that is absent or cannot be opened counts as no records, which is
  // also the state before the first one is kept.
  if (OpenForReading(ImageVolumesPath(), fd, true) != kErrorSuccess || StatHandle(fd.Get(), info) != kErrorSuccess ||
      info.kind != FileKind::kRegular) {
    return {};
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    std::size_t got = 0;
    if (ReadSome(fd.Get(), buffer, sizeof buffer, got) != kErrorSuccess) break;
    // Tested before the append, so the text in memory never grows past kMaxFileBytes.
    if (got == 0 || text.size() + got > kMaxFileBytes) break;
    text.append(buffer, got);
  }
  return ParseImageVolumes(text);
}

std::int32_t WriteRecords(const std::vector<ImageVolume>& records) {
  const std::string path = ImageVolumesPath();
  const std::string folder = ApplicationDataFolder();
  // The folder's name ends in a separator, since ImageVolumesPath appends the file name directly
  // to it; that last character is cut off here.
  if (std::int32_t rc = CreateFolderTree(folder.substr(0, folder.size() - 1)); rc != kErrorSuccess) return rc;
  // The text goes to a file beside the real one and is renamed over it only when complete, so a
  // failure on the way leaves the earlier records as they were. The process id keeps the temporary
  // files of two processes apart.
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  const std::string text = EncodeImageVolumes(records);
  FileHandle fd;
  const OpenOptions options{.access = FileAccess::kWrite, .create = true, .truncate = true, .noFollow = true, .mode = 0600};
  if (std::int32_t rc = OpenFile(temp, options, fd); rc != kErrorSuccess) return rc;
  std::int32_t rc = WriteAll(fd.Get(), text.data(), text.size());
  // Closing can report a write error that was held back until then, so it has to succeed before
  // the rename.
  if (rc == kErrorSuccess) rc = fd.Close();
  if (rc == kErrorSuccess) rc = RenameReplacing(temp, path);
  if (rc != kErrorSuccess) {
    // After a failed write the handle is still open, so it is released before the file is removed.
    // The first error stays in rc and is what the caller gets.
    fd.Reset();
    (void)RemoveFile(temp);
  }
  return rc;
}

}  // namespace

std::vector<ImageVolume> ParseImageVolumes(std::string_view text) {
  std::vector<ImageVolume> records;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> f = Fields(text.substr(start, end - start));
    start = end + 1;
    // Eleven is the number of fields EncodeImageVolumes writes. An empty line gives one field and
    // is skipped, as is a line with a tab too many; the lines after it are still read.
    if (f.size() != 11 || (f[4] != "volume" && f[4] != "disk")) continue;
    ImageVolume v;
    v.imagePath = f[0];
    v.diskImage = f[4] == "disk";
    bool kindKnown = false;
    for (const VolumeKind kind : kKinds) {
      if (VolumeKindName(kind) == f[9]) {
        v.known.kind = kind;
        kindKnown = true;
      }
    }
    // The order matters at the end: Writable refuses an empty path, and only then may front() be
    // called. A single bad field drops the whole record, so no half-filled one is returned.
    if (!kindKnown || !ParseWhole(f[1], v.volume) || !ParseWhole(f[2], v.imageSize) ||
        !ParseWhole(f[3], v.imageTime) || !ParseWhole(f[5], v.firstSector) || !ParseWhole(f[6], v.sectorCount) ||
        !ParseWhole(f[7], v.sectorBytes) || !ParseWhole(f[8], v.volumeId) || !ParseWhole(f[10], v.known.rootKey) ||
        !Writable(v) || v.imagePath.front() != '/') {
      continue;
    }
    records.push_back(std::move(v));
  }
  return records;
}

std::string EncodeImageVolumes(const std::vector<ImageVolume>& volumes) {
  std::string text;
  for (const ImageVolume& v : volumes) {
    if (!Writable(v)) continue;
    // The order here is the order of f[0] to f[10] in ParseImageVolumes: path first, the "disk" or
    // "volume" word fifth, the kind tenth. Both must change together.
    text += v.imagePath + '\t' + std::to_string(v.volume) + '\t' + std::to_string(v.imageSize) + '\t' +
            std::to_string(v.imageTime) + '\t' + (v.diskImage ? "disk" : "volume") + '\t' +
            std::to_string(v.firstSector) + '\t' + std::to_string(v.sectorCount) + '\t' +
            std::to_string(v.sectorBytes) + '\t' + std::to_string(v.volumeId) + '\t' +
            std::string(VolumeKindName(v.known.kind)) + '\t' + std::to_string(v.known.rootKey) + '\n';
  }
  return text;
}

std::string ImageVolumesPath() { return ApplicationDataFolder() + "image-volumes"; }

std::int32_t RememberImageVolume(const Source& source, const KnownVolume& known) {
  // A lost volume, gap or whole disk of an image is named otherwise; a volume read through its
  // backup boot sector is never taken for what the image's start holds.
  if (!source.namedImage || source.bootCopySectors != 0 || (!source.isImage && !source.diskImage)) return kErrorSuccess;
  ImageVolume fresh;
  fresh.imagePath = source.isImage ? source.imagePath : source.drivePath;
  fresh.volume = source.volumeNumber;
  // An image that cannot be examined, or is a block device, has no stamp to check later; nothing
  // is kept and that is no error.
  if (!StampOf(fresh.imagePath, fresh.imageSize, fresh.imageTime)) return kErrorSuccess;
  fresh.diskImage = source.diskImage;
  fresh.firstSector = source.firstSector;
  fresh.sectorCount = source.sectorCount;
  fresh.sectorBytes = source.medium != nullptr ? source.medium->SectorBytes() : kImageSectorBytes;
  fresh.volumeId = source.volumeId;
  fresh.known = known;
  // EncodeImageVolumes would leave this record out silently, so the caller is told here.
  if (!Writable(fresh)) return kErrorInvalidName;
  // Other commands may remember theirs at the same moment: one at a time.
  const ScanFolderIndex::Transaction lock(ScanFolderIndex::Instance(), false);
  // Read inside the transaction: a record that another command added between this read and the
  // write below would otherwise be lost.
  std::vector<ImageVolume> records = ReadRecords();
  // Leaves one record for each path and volume number. As the fresh one goes to the end,
  // remembering an image again also makes it the last to be dropped.
  std::erase_if(records, [&](const ImageVolume& v) { return v.imagePath == fresh.imagePath && v.volume == fresh.volume; });
  records.push_back(fresh);
  // With 1001 records the first one goes, and the newest 1000 stay.
  if (records.size() > kMaxRecords) records.erase(records.begin(), records.end() - kMaxRecords);
  return WriteRecords(records);
}

std::string ResolveSavedImageSource(const std::string& path, const std::optional<std::uint32_t>& volume,
                                    Source& source) {
  std::string real;
  std::uint64_t size = 0, time = 0;
  // Records hold the resolved path, so the given one is resolved before comparing. Where that
  // fails, ResolveImageSource gets the path as given and supplies the message.
  if (path.empty() || ResolvePath(path, real) != kErrorSuccess || !StampOf(real, size, time)) {
    return ResolveImageSource(path, volume, source);
  }
  const std::uint32_t number = volume.value_or(0);
  std::optional<ImageVolume> kept;
  for (const ImageVolume& v : ReadRecords()) {
    // No early exit: if the file holds several matching lines, the last and so the newest wins.
    if (v.imagePath == real && v.volume == number && v.imageSize == size && v.imageTime == time) kept = v;
  }
  if (!kept) return ResolveImageSource(path, volume, source);
  source = Source{};
  // Opened here once, as ResolveImageSource does; a medium that is not as the record says (another
  // file under the name since, a sector size that differs) is resolved afresh.
  std::shared_ptr<const Medium> medium;
  if (OpenMediumFile(real, medium, UdisksPrompt::kAllowed, MediumOpen::kFresh) != kErrorSuccess ||
      medium->LengthBytes() != size || medium->SectorBytes() != kept->sectorBytes) {
    return ResolveImageSource(path, volume, source);
  }
  source.medium = std::move(medium);
  source.namedImage = true;
  source.volumeNumber = number;
  source.volumeId = kept->volumeId;
  source.known = kept->known;
  source.firstSector = kept->firstSector;
  source.sectorCount = kept->sectorCount;
  source.devicePath = real;
  // The two shapes a record can have. A volume from the image's first byte is a plain image with
  // imagePath set; one inside a disk's image is drive 0 with drivePath set. RememberImageVolume
  // picks its path by the same flag.
  if (!kept->diskImage) {
    source.isImage = true;
    source.imagePath = real;
    source.displayName = path;
    source.arguments = path;
    return {};
  }
  source.isImage = false;
  source.diskImage = true;
  source.drive = 0;
  source.drivePath = real;
  // Built from the path as given, not the resolved one: "a.img" with volume 2 shows as "a.img
  // volume 2" and has the arguments "a.img --volume 2". Without a number they are "a.img (its
  // volume)" and "a.img".
  source.displayName = path + (volume ? " volume " + std::to_string(*volume) : std::string(" (its volume)"));
  source.arguments = path + (volume ? " --volume " + std::to_string(*volume) : std::string());
  return {};
}

}  // namespace palisade::session
