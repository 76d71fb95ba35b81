#pragma once
// The file categories the user picks from, as the extension lists every component tests against.
// Each list is "*.ext|*.ext|..."; a name belongs to a list when "." + its lower-cased extension
// occurs in the list text as a plain substring (so ".jp" matches "*.jpg" too: lists are searched,
// not parsed, everywhere in the system).

#include <string>
#include <string_view>

namespace palisade {

enum class FileCategory {
  kPicture,
  kAudio,
  kVideo,
  kDocument,
  kArchive,
  kOthers,  // every extension in none of the lists, and names without one
};

inline constexpr std::string_view kPictureTypes =
    "*.bmp|*.gif|*.jpg|*.jpeg|*.png|*.psd|*.tif|*.tiff|*.pcx|*.scr|*.ico|*.nef|*.nrw|*.crw|*.cr2|*.sr2|"
    "*.arw|*.srf|*.divu|*.pgm|*.k25|*.kdc|*.dcr|*.raf|*.iff|*.pbm|*.mef|*.jp2|*.mos|*.x3f|*.orf|*.erf|"
    "*.indd|*.pef|*.psp|*.mrw|*.dng|*.raw|*.pct|*.tga|*.thm|*.webp|*.heic|*.icns|*.rw2|*.cr3|*.srw|*.iiq|*.3fr|"
    "*.jxl|*.djvu|*.psb";
inline constexpr std::string_view kAudioTypes =
    "*.mp3|*.wav|*.ape|*.aiff|*.rps|*.mid|*.midi|*.m4a|*.m4p|*.au|*.ogg|*.wma|*.rm|*.ra|*.acd|*.amr|"
    "*.at3|*.caf|*.dss|*.m4r|*.nra|*.snd|*.flac|*.opus|*.aac";
inline constexpr std::string_view kDocumentTypes =
    "*.doc|*.xls|*.ppt|*.odt|*.ods|*.pdf|*.docx|*.xlsx|*.pptx|*.ole|*.txt|*.xml|*.chm|*.htm|*.html|"
    "*.pst|*.ost|*.dbx|*.wps|*.dps|*.et|*.one|*.mpp|*.mdb|*.accdb|*.epub|*.odp|*.csv|*.json|*.log|*.cpp|*.py|*.sh";
inline constexpr std::string_view kVideoTypes =
    "*.rmvb|*.rm|*.mpeg|*.mov|*.avi|*.wmv|*.asf|*.mp4|*.flv|*.fla|*.swf|*.m4v|*.3gp|*.dv|*.3g2|*.m4b|"
    "*.mkv|*.mts|*.divx|*.ogm|*.moi|*.vob|*.ajp|*.f4v|*.mqv|*.svi|*.vid|*.tod|*.hdmov|*.mod|*.mxf|*.lrv|*.webm";
inline constexpr std::string_view kArchiveTypes =
    "*.zip|*.rar|*.gzip|*.tar|*.7z|*.cab|*.arj|*.lzh|*.ace|*.gz|*.uue|*.bz2|*.xz|*.vhd|*.vhdx|*.vmdk|*.jar|*.iso";

// The files a preview copies into a named temporary file.
inline constexpr std::string_view kPreviewDocumentTypes =
    "*.pdf|*.doc|*.dot|*.docx|*.dotx|*.docm|*.dotm|*.rtf|*.odt|*.ppt|*.pptx|*.pptm|*.pps|*.ppsx|*.ppsm|"
    "*.odp|*.xls|*.xlsx|*.xlsm|*.csv|*.odc|*.vsd|*.vsdm|*.vsdx|*.pub|*.mpp|*.ics|*.vcf|*.msg|*.zip|*.rar|"
    "*.gzip|*.tar|*.7z|*.cab|*.arj|*.lzh|*.ace|*.gz|*.uue|*.bz2|*.jar|*.iso";

// A filter holding this text asks for the others category.
inline constexpr std::string_view kOthersFilterText = ".other";

// The list of a category; empty for kOthers.
[[nodiscard]] std::string_view CategoryTypes(FileCategory category);
[[nodiscard]] std::string_view PreviewDocumentTypes();

// Picture, audio, document, video and archive lists joined by "|" (the order the store's "others"
// test uses).
[[nodiscard]] const std::string& KnownTypesText();
// Picture, audio, video, document and archive lists joined by "|": the filter for "all types".
[[nodiscard]] const std::string& AllTypesFilter();

// The text after the last "." of a name, empty when there is none.
[[nodiscard]] std::string_view ExtensionOf(std::string_view name);
// ASCII lower case; other bytes (UTF-8) stay as they are.
[[nodiscard]] std::string LowerAscii(std::string_view text);
// True when "." + lowercase(extension) occurs in list. An empty extension is in no list.
[[nodiscard]] bool ListHasExtension(std::string_view list, std::string_view extension);

// The first list (picture, audio, video, document, archive) that holds the name's extension.
[[nodiscard]] FileCategory CategoryOfName(std::string_view name);
// The destination subfolder of a category: "photo", "audio", "video", "document", "archive", "others".
[[nodiscard]] std::string_view CategoryFolderName(FileCategory category);

}  // namespace palisade
