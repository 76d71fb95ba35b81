#pragma once
// What the preview panel shows for a found file once its data has been extracted: the decisions
// of the preview in the order they are tested, kept out of the panel so both faces could use them.
// Pictures are decoded by the face that shows them; everything else is decided here.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "document/document_view.h"

namespace palisade::document {

// How a found file is previewed, from its name's extension.
struct PreviewKind {
  bool audioVideo = false;
  bool audio = false;
  bool document = false;  // a document or an archive
  bool pdf = false;
};
[[nodiscard]] PreviewKind PreviewKindOf(std::string_view name);

// The most of a file kept for the hex view.
inline constexpr std::size_t kHexViewBytes = 1u << 20;

struct PreviewContent {
  enum class Kind {
    kMedia,    // hand `path` to a player (audio when `audio`)
    kPicture,  // decode `path` and show it; when it does not decode, show `text` (raw bytes) or,
               // when that is empty, the "no preview" message
    kText,     // show `text`, left-aligned
  };
  Kind kind = Kind::kText;
  bool audio = false;
  bool raw = false;  // `text` is the raw-text form of bytes
  bool tooLarge = false;  // the converter would have needed more memory than a preview is given
  std::string path;
  std::string text;
  // The bytes behind the preview, for the hex view (at most kHexViewBytes).
  std::string bytes;
};

struct PreviewInput {
  std::string name;  // the found file's name
  std::string tempPath;  // the file Extract wrote, or "" when it filled memory
  std::span<const std::uint8_t> memory;  // the bytes Extract delivered to memory
  PreviewKind kind;
  IDocumentView* converter = nullptr;  // made by CreateDocumentView for a document, or none
  std::string pdfPicturePath;  // where the PDF converter writes its picture
};

// What the preview says of a document whose reading went past its memory budget.
inline constexpr std::string_view kTooLargeToPreview = "This file is too large to preview";

// Runs the converter, if any, and decides what to show.
[[nodiscard]] PreviewContent PreparePreviewContent(const PreviewInput& input);

}  // namespace palisade::document
