#pragma once
// Document converters for the preview: each turns the temporary copy of a found document into
// something the panel can show (text, or a picture of a PDF's first page). Outside converters run
// as child processes with a time limit; OOXML and ODF text, and archive listings, are read here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace palisade::document {

// Extension lists of the factory, tried in this order; the first that holds the extension as a
// plain substring decides (so "t" is a Word extension: it occurs in "*.dot").
inline constexpr std::string_view kWordTypes = "*.doc|*.dot|*.docx|*.dotx|*.docm|*.dotm|*.rtf|*.odt";
inline constexpr std::string_view kPowerPointTypes = "*.ppt|*.pptx|*.pptm|*.pps|*.ppsx|*.ppsm|*.odp";
inline constexpr std::string_view kExcelTypes =
    "*.xls|*.xlsx|*.xlsm|*.csv|*.odc|*.vsd|*.vsdm|*.vsdx|*.pub|*.mpp|*.ics|*.vcf|*.msg";
inline constexpr std::string_view kPdfTypes = "*.pdf";
inline constexpr std::string_view kArchiveListTypes =
    "*.zip|*.rar|*.gzip|*.tar|*.7z|*.cab|*.arj|*.lzh|*.ace|*.gz|*.uue|*.bz2|*.jar|*.iso";

// The amounts a preview shows.
inline constexpr std::size_t kWordCharacters = 2048;
inline constexpr std::size_t kExcelRows = 10;
inline constexpr std::size_t kExcelColumns = 10;
inline constexpr std::size_t kPowerPointSlides = 20;
// The most of a presentation's text shown (its frames are many and short; a crafted one is not).
inline constexpr std::size_t kPowerPointCharacters = 65536;

// What the converters need from their caller.
struct DocumentContext {
  // The ScanLog folder, ending in "/": the PDF converter writes "tmp.jpg" there.
  std::string scanLogFolder;
  // Each outside converter is ended after this long.
  std::int32_t timeoutMs = 20000;
  // LibreOffice, tried when the direct readers and the catdoc tools fail; "" to leave it out.
  std::string officeProgram = "soffice";
  // A folder of our own for LibreOffice's output and profile; "" means under scanLogFolder.
  std::string workFolder;
  // True once the user cancelled the preview; an archive listing looks at it as it reads.
  std::function<bool()> cancelled;
};

class IDocumentView {
 public:
  IDocumentView() = default;
  IDocumentView(const IDocumentView&) = delete;
  IDocumentView& operator=(const IDocumentView&) = delete;
  // 0 with `text` replaced by what to show (the PDF converter leaves it empty and writes its
  // picture instead), otherwise an error code: the preview then shows the file's raw bytes, or
  // for kErrorNotEnoughMemory says the file is too large to preview.
  [[nodiscard]] virtual std::int32_t Convert(const std::string& path, std::string& text) = 0;
  virtual ~IDocumentView() = default;
};

enum class DocumentKind { kNone, kWord, kPowerPoint, kExcel, kPdf, kArchive };

// The list that decides for an extension (lower case, no dot); kNone for none and for "".
[[nodiscard]] DocumentKind DocumentKindOf(std::string_view extension);

// A converter for the extension, or none.
[[nodiscard]] std::unique_ptr<IDocumentView> CreateDocumentView(std::string_view extension,
                                                                const DocumentContext& context);

// Where the PDF converter puts its picture.
[[nodiscard]] std::string PdfPicturePath(const DocumentContext& context);

}  // namespace palisade::document
