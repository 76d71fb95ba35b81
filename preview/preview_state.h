#pragma once
// One preview, from the selection to the shown result: what the extraction delivered and what the
// preview decided to show.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/document_view.h"
#include "document/preview_content.h"
#include "engine/file_recovery_parse.h"
#include "engine/found_file_record.h"

namespace palisade::preview {

// The memory a preview of a file that is neither picture, audio, video nor document gets.
inline constexpr std::uint32_t kPreviewMemoryBytes = 20u << 20;

// Writes the found file's bytes for the preview, as the owning engine's Extract does: into a
// temporary file whose path it sets, or into memory (byteCount in: the room, out: the bytes).
// The result views supply it (the engine is found by the record's volume id); it reports progress
// through the callback and stops with the callback's nonzero return.
using ExtractFunction = std::function<std::int32_t(const FoundFileRecord& record, std::string& path,
                                                   std::uint8_t* memory, std::uint32_t& byteCount,
                                                   ExtractCallback progress, void* user)>;

struct PreviewState {
  std::string tempPath;
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kPreviewMemoryBytes, 0);
  std::uint32_t byteCount = kPreviewMemoryBytes;
  FoundFileRecord record{};
  document::PreviewKind kind;
  std::unique_ptr<document::IDocumentView> converter;
  std::int32_t extractResult = 0;
  document::PreviewContent content;
};

}  // namespace palisade::preview
