/*
 * Decides how an extracted file is shown. PreviewKindOf sorts a name by its extension, and the
 * caller passes that result back inside the input of PreparePreviewContent. There the first case
 * that fits returns: playable media, then a temp file without a converter, then whatever the
 * converter reported, and last the data held only in memory. The bytes for the hex view are filled
 * before these tests, so each outcome carries them.
 */
#include "document/preview_content.h"

#include "document/raw_text.h"
#include "engine/file_category.h"
#include "platform/error_codes.h"

namespace palisade::document {

namespace {

// The span borrows the string's storage. A temporary may be passed, as below, because it lives
// until the enclosing RawText call has returned.
std::span<const std::uint8_t> AsBytes(const std::string& data) {
  return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

// The first 8192 bytes of the file as raw text.
void RawFromFile(const std::string& path, PreviewContent& content) {
  content.kind = PreviewContent::Kind::kText;
  content.raw = true;
  content.text = RawText(AsBytes(ReadFilePrefix(path, kRawDocumentBytes)));
}

}  // namespace

PreviewKind PreviewKindOf(std::string_view name) {
  PreviewKind kind;
  const std::string_view extension = ExtensionOf(name);
  kind.audio = ListHasExtension(kAudioTypes, extension);
  // An audio extension sets both flags, a video one only this flag, so audioVideo alone tells
  // whether a player is needed.
  kind.audioVideo = kind.audio || ListHasExtension(kVideoTypes, extension);
  kind.document = ListHasExtension(kDocumentTypes, extension) || ListHasExtension(kArchiveTypes, extension);
  kind.pdf = kind.document && LowerAscii(extension) == "pdf";
  return kind;
}

PreviewContent PreparePreviewContent(const PreviewInput& input) {
  PreviewContent content;
  if (!input.tempPath.empty()) content.bytes = ReadFilePrefix(input.tempPath, kHexViewBytes);
  else content.bytes.assign(reinterpret_cast<const char*>(input.memory.data()), std::min(input.memory.size(), kHexViewBytes));

  if (input.kind.audioVideo && !input.tempPath.empty()) {
    content.kind = PreviewContent::Kind::kMedia;
    content.audio = input.kind.audio;
    content.path = input.tempPath;
    return content;
  }
  if (!input.tempPath.empty()) {
    if (input.converter == nullptr) {
      content.kind = PreviewContent::Kind::kPicture;
      content.path = input.tempPath;
      // A named copy that is no picture (a text or web page the carver filed as a document) is
      // better shown as its bytes than as "no preview".
      if (!ListHasExtension(kPictureTypes, ExtensionOf(input.name))) {
        // The kind stays kPicture, so this text is only the fallback for a failed decode; a
        // picture's extension leaves it empty.
        content.raw = true;
        content.text = RawText(AsBytes(ReadFilePrefix(input.tempPath, kRawDocumentBytes)));
      }
      return content;
    }
    std::string text;
    const std::int32_t rc = input.converter->Convert(input.tempPath, text);
    // Running out of memory is told apart from other failures: it gives the fixed message, while
    // the others show the file's first bytes.
    if (rc == kErrorNotEnoughMemory) {
      content.kind = PreviewContent::Kind::kText;
      content.tooLarge = true;
      content.text = kTooLargeToPreview;
    } else if (rc != kErrorSuccess) {
      RawFromFile(input.tempPath, content);
    } else if (input.kind.pdf) {
      content.kind = PreviewContent::Kind::kPicture;
      content.path = input.pdfPicturePath;
    } else {
      content.kind = PreviewContent::Kind::kText;
      content.text = std::move(text);
    }
    return content;
  }
  content.kind = PreviewContent::Kind::kText;
  content.raw = true;
  content.text = RawText(input.memory);
  return content;
}

}  // namespace palisade::document
