/*
 * Chooses from a found file's extension where its preview goes, then creates that file; an empty
 * path from the first step must not reach the second, which refuses it as an invalid parameter.
 */
#include "engine/preview_file.h"

#include "engine/file_category.h"
#include "engine/found_name.h"
#include "platform/error_codes.h"
#include "platform/file.h"
#include "platform/file_io.h"

namespace palisade {

std::string PreviewFilePath(std::string_view folder, std::string_view name, PreviewDocuments documents) {
  const std::string_view extension = ExtensionOf(name);
  std::string file;
  // The lists are tried in order, so an extension in several takes the first match.
  if (ListHasExtension(kAudioTypes, extension) || ListHasExtension(kVideoTypes, extension)) {
    file = "tmp.avi";
  } else if (ListHasExtension(kPictureTypes, extension)) {
    file = "tmp.jpg";
  } else if (documents == PreviewDocuments::kPreviewList ? ListHasExtension(kPreviewDocumentTypes, extension)
                                                         : ListHasExtension(kDocumentTypes, extension) ||
                                                               ListHasExtension(kArchiveTypes, extension)) {
    file = SafeFileName(name);
  }
  // Empty when no list matched or no safe name came back; going on would yield the bare folder.
  if (file.empty()) return {};
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += "/";
  path += file;
  // 259 bytes still pass, 260 do not.
  return path.size() < kPreviewPathLimit ? path : std::string();
}

std::int32_t CreatePreviewFile(const std::string& path, FileHandle& file) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return kErrorInvalidParameter;
  // For "/a.doc" the slash is at 0 and substr would give an empty folder, so the root is named
  // outright.
  const std::string folderPath = slash == 0 ? std::string("/") : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  // The preview folder is the program's own: its path is followed as it is, only the file is not.
  if (const std::int32_t rc = MakeFolders(folderPath); rc != kErrorSuccess) return rc;
  FolderHandle folder;
  if (const std::int32_t rc = OpenFolder(folderPath, folder); rc != kErrorSuccess) return rc;
  // A missing old file is no failure; any other error stops before creation.
  if (const std::int32_t rc = RemoveIn(folder, name, false); rc != kErrorSuccess && rc != kErrorFileNotFound) return rc;
  return CreateNewFileIn(folder, name, 0600, file);
}

}  // namespace palisade
