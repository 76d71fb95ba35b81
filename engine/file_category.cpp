/*
 * Sorts names into categories by searching the extension lists as plain text. CategoryOfName takes
 * the extension from ExtensionOf and tries it with ListHasExtension on one list after another
 * until one holds it. The joined list texts are built on first use and then shared.
 */
#include "engine/file_category.h"

namespace palisade {

std::string_view CategoryTypes(FileCategory category) {
  switch (category) {
    case FileCategory::kPicture: return kPictureTypes;
    case FileCategory::kAudio: return kAudioTypes;
    case FileCategory::kVideo: return kVideoTypes;
    case FileCategory::kDocument: return kDocumentTypes;
    case FileCategory::kArchive: return kArchiveTypes;
    case FileCategory::kOthers: return {};
  }
  return {};
}

std::string_view PreviewDocumentTypes() { return kPreviewDocumentTypes; }

namespace {
std::string Join(std::initializer_list<std::string_view> lists) {
  std::string text;
  for (std::string_view list : lists) {
    if (!text.empty()) text += '|';
    text += list;
  }
  return text;
}
}  // namespace

// The static string lives until the program ends, so callers may keep the reference. Only the
// order of the lists differs from AllTypesFilter.
const std::string& KnownTypesText() {
  static const std::string text = Join({kPictureTypes, kAudioTypes, kDocumentTypes, kVideoTypes, kArchiveTypes});
  return text;
}

const std::string& AllTypesFilter() {
  static const std::string text = Join({kPictureTypes, kAudioTypes, kVideoTypes, kDocumentTypes, kArchiveTypes});
  return text;
}

// The result points into name's characters and must not outlive them. "a.tar.gz" gives "gz"; "a."
// gives an empty view, just as a name without a dot does.
std::string_view ExtensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool ListHasExtension(std::string_view list, std::string_view extension) {
  if (extension.empty()) return false;
  // Only the extension is lowered, so the list must already be lower case.
  return list.find("." + LowerAscii(extension)) != std::string_view::npos;
}

FileCategory CategoryOfName(std::string_view name) {
  const std::string_view extension = ExtensionOf(name);
  // The order decides when two lists share an extension: "clip.rm" is audio, though the video list
  // has ".rm" too.
  for (FileCategory category : {FileCategory::kPicture, FileCategory::kAudio, FileCategory::kVideo,
                                FileCategory::kDocument, FileCategory::kArchive}) {
    if (ListHasExtension(CategoryTypes(category), extension)) return category;
  }
  return FileCategory::kOthers;
}

std::string_view CategoryFolderName(FileCategory category) {
  switch (category) {
    case FileCategory::kPicture: return "photo";
    case FileCategory::kAudio: return "audio";
    case FileCategory::kVideo: return "video";
    case FileCategory::kDocument: return "document";
    case FileCategory::kArchive: return "archive";
    case FileCategory::kOthers: return "others";
  }
  return "others";
}

}  // namespace palisade
