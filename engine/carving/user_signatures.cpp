/*
 * Turns a text list of user-defined file types into signatures and lets scans on other threads
 * match units against them without a lock. Reading and parsing yield a list of signatures plus a
 * list of problems by line number, so one bad line does not cost the others. UseUserSignatures
 * then publishes the accepted list as one Registry behind an atomic pointer. The recogniser and
 * the length finder each load that pointer and look the unit up again with Match, so before the
 * first publication they answer NoType and 0.
 */
#include "engine/carving/user_signatures.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

#include "engine/carving/forward_scan.h"
#include "engine/carving/length_finders.h"
#include "engine/carving/recognisers.h"
#include "engine/carving/signature_table.h"
#include "platform/error_codes.h"
#include "platform/file.h"

namespace palisade::carving {

namespace {

constexpr std::size_t kMostLineBytes = 1024;
constexpr std::size_t kMostExtensionBytes = 16;
constexpr std::size_t kLeastHeaderBytes = 2;
// Headers shorter than this may start a file but do not end one that is being carved.
constexpr std::size_t kLeastEndingHeaderBytes = 4;
constexpr std::size_t kMostPatternBytes = 64;
constexpr std::size_t kHeaderWindow = 512;  // the smallest unit: a header must lie in a file's first one
// 64 GiB.
constexpr std::uint64_t kMostMaxSize = std::uint64_t{64} << 30;

// rows[i] describes signatures[i], and its extension is a view into that signature's string. The
// signatures must therefore stay unchanged and alive once the rows are built.
struct Registry {
  std::vector<UserSignature> signatures;
  std::vector<SignatureRow> rows;
};

// The list in use. Lists replaced are kept (a scan on another thread may still read one); they
// are small and replaced only by tests.
std::atomic<const Registry*> g_registry{nullptr};
// Serialises writers only; readers go through the atomic pointer and never take it.
std::mutex g_keptMutex;
// Owns the registry in use as well as the replaced ones, which keeps spans and row pointers handed
// out earlier valid.
std::vector<std::unique_ptr<Registry>>& KeptRegistries() {
  static std::vector<std::unique_ptr<Registry>> kept;
  return kept;
}

// Splits a line at blanks outside double quotes; a "#" outside quotes starts a comment.
bool SplitLine(std::string_view line, std::vector<std::string>& tokens) {
  std::string token;
  bool quoted = false, inToken = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      token.push_back(c);
      // The character after a backslash is copied unseen, so an escaped quote does not close the
      // text.
      if (c == '\\' && i + 1 < line.size()) {
        token.push_back(line[++i]);
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    // Counting the carriage return as a blank lets lines ending in CR LF parse like the others.
    if (c == ' ' || c == '\t' || c == '\r') {
      if (inToken) tokens.push_back(std::move(token)), token.clear(), inToken = false;
      continue;
    }
    // Inside a token a "#" is an ordinary character: "ab#c" stays whole, while "ab #c" gives just
    // "ab".
    if (c == '#' && !inToken) break;
    inToken = true;
    token.push_back(c);
    if (c == '"') quoted = true;
  }
  if (quoted) return false;
  if (inToken) tokens.push_back(std::move(token));
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes written as hex or as quoted text; an empty string on error, with the reason.
bool ParseBytes(std::string_view token, std::string& bytes, std::string& why) {
  bytes.clear();
  if (!token.empty() && token.front() == '"') {
    if (token.size() < 2 || token.back() != '"') return why = "a text in quotes must end with a quote", false;
    const std::string_view text = token.substr(1, token.size() - 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\') {
        bytes.push_back(text[i]);
        continue;
      }
      if (++i == text.size()) return why = "a text ends in a lone backslash", false;
      switch (text[i]) {
        case '"': bytes.push_back('"'); break;
        case '\\': bytes.push_back('\\'); break;
        case 'n': bytes.push_back('\n'); break;
        case 'r': bytes.push_back('\r'); break;
        case 't': bytes.push_back('\t'); break;
        case '0': bytes.push_back('\0'); break;
        case 'x': {
          // A digit past the end of the text counts as -1, so a cut-off \x4 is refused without
          // reading beyond it. For \x41 the digits 4 and 1 give 4 * 16 + 1 = 65.
          const int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
          const int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
          if (hi < 0 || lo < 0) return why = "\\x must be followed by two hex digits", false;
          bytes.push_back(static_cast<char>(hi * 16 + lo));
          // Stops on the second digit; the loop's own increment then steps past it.
          i += 2;
          break;
        }
        default: return why = std::string("unknown escape \\") + text[i], false;
      }
    }
  } else {
    std::string_view hex = token;
    // The 0x prefix is optional: 0xFFD8 and FFD8 both give the two bytes FF D8.
    if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
    if (hex.empty() || hex.size() % 2 != 0)
      return why = "'" + std::string(token) + "' is neither hex bytes (an even number of digits) nor text in quotes", false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
      if (hi < 0 || lo < 0)
        return why = "'" + std::string(token) + "' is neither hex bytes nor text in quotes", false;
      bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
  }
  if (bytes.empty()) return why = "no bytes given", false;
  if (bytes.size() > kMostPatternBytes) return why = "more than 64 bytes", false;
  return true;
}

// Accepts decimal digits alone. from_chars takes no sign or leading blank for an unsigned value
// and reports overflow, and the check on end refuses trailing characters such as the "a" in "12a".
bool ParseNumber(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// A size with an optional K, M or G in either case, as powers of 1024: "20M" gives 20 * 1048576 =
// 20971520. Zero and a suffix without a number are refused.
bool ParseSize(std::string_view text, std::uint64_t& value) {
  std::uint64_t scale = 1;
  if (!text.empty()) {
    switch (std::toupper(static_cast<unsigned char>(text.back()))) {
      case 'K': scale = std::uint64_t{1} << 10; break;
      case 'M': scale = std::uint64_t{1} << 20; break;
      case 'G': scale = std::uint64_t{1} << 30; break;
      default: break;
    }
    if (scale != 1) text.remove_suffix(1);
  }
  std::uint64_t n = 0;
  // Dividing the limit instead of multiplying n keeps the test free of overflow; with G, n may be
  // at most 64.
  if (!ParseNumber(text, n) || n == 0 || n > kMostMaxSize / scale) return false;
  value = n * scale;
  return true;
}

// The comparison is exact, so ext must already be in lower case.
bool BuiltInExtension(std::string_view ext) {
  return std::any_of(SignatureTable().begin(), SignatureTable().end(),
                     [&](const SignatureRow& row) { return row.extension == ext; });
}

// One line's type, or false with the reason.
bool ParseLine(const std::vector<std::string>& tokens, UserSignature& sig, std::string& why) {
  if (tokens.size() < 3) return why = "expected: extension offset header [footer=BYTES] [max=SIZE]", false;
  std::string ext = tokens[0];
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext.empty() || ext.size() > kMostExtensionBytes ||
      !std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isalnum(c) != 0 || c == '_' || c == '-'; }))
    return why = "the extension '" + tokens[0] + "' must be 1 to 16 letters, digits, '_' or '-'", false;
  if (BuiltInExtension(ext)) return why = "." + ext + " is a type Palisade carves already", false;
  sig.extension = ext;
  std::uint64_t offset = 0;
  if (!ParseNumber(tokens[1], offset) || offset >= kHeaderWindow)
    return why = "the offset '" + tokens[1] + "' must be a number below 512", false;
  sig.offset = static_cast<std::uint32_t>(offset);
  if (!ParseBytes(tokens[2], sig.header, why)) return why = "header: " + why, false;
  if (sig.header.size() < kLeastHeaderBytes) return why = "header: at least 2 bytes are needed", false;
  // The last header byte may be byte 511: offset 510 with two bytes fits, offset 511 with two does
  // not.
  if (sig.offset + sig.header.size() > kHeaderWindow) return why = "the header must lie within the first 512 bytes", false;
  sig.maxSize = kDefaultUserMaxSize;
  bool haveFooter = false, haveMax = false;
  for (std::size_t i = 3; i < tokens.size(); ++i) {
    const std::string_view t = tokens[i];
    // A second footer= or max= fails its flag test here or below and ends in the final branch as
    // an error.
    if (t.rfind("footer=", 0) == 0 && !haveFooter) {
      haveFooter = true;
      if (!ParseBytes(t.substr(7), sig.footer, why)) return why = "footer: " + why, false;
    } else if (t.rfind("max=", 0) == 0 && !haveMax) {
      haveMax = true;
      if (!ParseSize(t.substr(4), sig.maxSize))
        return why = "max: '" + std::string(t.substr(4)) + "' must be a size such as 4096, 512K, 20M or 2G (at most 64G)", false;
    } else {
      return why = "'" + std::string(t) + "' is neither footer=BYTES nor max=SIZE (each at most once)", false;
    }
  }
  return true;
}

// The first signature in list order wins, so where two headers fit the same unit the earlier line
// of the file decides.
const UserSignature* Match(const Registry* registry, const std::uint8_t* bytes, std::size_t count) {
  if (registry == nullptr) return nullptr;
  for (const UserSignature& sig : registry->signatures)
    if (MagicAt(bytes, count, sig.offset, sig.header)) return &sig;
  return nullptr;
}

}  // namespace

UserSignatureFile ParseUserSignatures(std::string_view text) {
  UserSignatureFile file;
  // Editors on Windows start a UTF-8 file with a byte order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Lines count from 1; ReadUserSignatures uses 0 for problems of the file as a whole.
  unsigned number = 0;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t eol = text.find('\n', from);
    if (eol == std::string_view::npos) eol = text.size();
    const std::string_view line = text.substr(from, eol - from);
    from = eol + 1;
    ++number;
    if (line.size() > kMostLineBytes) {
      file.problems.push_back({number, "the line is longer than 1024 characters"});
      continue;
    }
    std::vector<std::string> tokens;
    if (!SplitLine(line, tokens)) {
      file.problems.push_back({number, "a text in quotes has no closing quote"});
      continue;
    }
    // Blank lines and lines holding just a comment are skipped but still counted.
    if (tokens.empty()) continue;
    UserSignature sig;
    std::string why;
    if (!ParseLine(tokens, sig, why)) {
      file.problems.push_back({number, why});
      continue;
    }
    if (std::any_of(file.signatures.begin(), file.signatures.end(),
                    [&](const UserSignature& s) { return s.extension == sig.extension; })) {
      file.problems.push_back({number, "." + sig.extension + " is given on an earlier line"});
      continue;
    }
    // Tested after the line has parsed and proved no duplicate, so bad lines beyond a full list
    // are still reported as such until one more valid type ends the parse.
    if (file.signatures.size() == kMostUserTypes) {
      file.problems.push_back({number, "more than 48 types: this line and those after it are left out"});
      break;
    }
    // Ids follow the accepted types, not the lines: the third accepted type gets kFirstUserType +
    // 2 however many lines before it were refused.
    sig.type = static_cast<FileTypeId>(kFirstUserType + file.signatures.size());
    file.signatures.push_back(std::move(sig));
  }
  return file;
}

UserSignatureFile ReadUserSignatures(const std::string& path) {
  // A missing file is no problem: the result is an empty list without complaints.
  if (!PathExists(path)) return {};
  // Opened without waiting and judged by what was opened: a FIFO or a device there would stall
  // or flood the start, and is only named.
  OpenOptions options;
  options.nonBlocking = true;
  FileHandle handle;
  FileInfo info;
  if (OpenFile(path, options, handle) != kErrorSuccess || StatHandle(handle.Get(), info) != kErrorSuccess)
    return {{}, {{0, "cannot be opened"}}};
  if (info.kind != FileKind::kRegular) return {{}, {{0, "not a regular file: not read"}}};
  // One byte more than the limit is asked for, which tells a file of exactly the limit from a
  // longer one.
  std::string text(kMostSignatureFileBytes + 1, '\0');
  std::size_t got = 0;
  if (ReadFullyAt(handle.Get(), text.data(), text.size(), 0, got) != kErrorSuccess) return {{}, {{0, "cannot be read"}}};
  text.resize(got);
  const bool tooLong = text.size() > kMostSignatureFileBytes;
  if (tooLong) {
    // Only whole lines of the part read.
    const std::size_t lastLine = text.rfind('\n', kMostSignatureFileBytes - 1);
    // Keeps the last newline found within the limit and drops the cut line after it, which could
    // otherwise parse as a different, shorter entry. Without a newline nothing is kept.
    text.resize(lastLine == std::string::npos ? 0 : lastLine + 1);
  }
  UserSignatureFile file = ParseUserSignatures(text);
  if (tooLong) file.problems.insert(file.problems.begin(), {0, "the file is larger than 64 KiB: only its start is read"});
  return file;
}

// Replaces the whole list. The registry is complete before the release store, so a reader that
// loads the pointer with acquire sees finished signatures and rows.
void UseUserSignatures(std::vector<UserSignature> signatures) {
  auto registry = std::make_unique<Registry>();
  registry->signatures = std::move(signatures);
  // The table's row for user types is found by its recogniser; its format is shared by the user
  // rows, which differ in extension and id.
  const SignatureRow* placeholder = nullptr;
  for (const SignatureRow& row : SignatureTable())
    if (row.format->recognise == &RecogniseUserSignature) placeholder = &row;
  registry->rows.reserve(registry->signatures.size());
  for (const UserSignature& sig : registry->signatures)
    registry->rows.push_back({sig.extension, sig.type, placeholder != nullptr ? placeholder->format : nullptr});
  const std::lock_guard<std::mutex> lock(g_keptMutex);
  g_registry.store(registry.get(), std::memory_order_release);
  KeptRegistries().push_back(std::move(registry));
}

std::span<const UserSignature> UserSignatures() {
  const Registry* registry = g_registry.load(std::memory_order_acquire);
  return registry == nullptr ? std::span<const UserSignature>{} : std::span<const UserSignature>(registry->signatures);
}

std::span<const SignatureRow> UserSignatureRows() {
  const Registry* registry = g_registry.load(std::memory_order_acquire);
  return registry == nullptr ? std::span<const SignatureRow>{} : std::span<const SignatureRow>(registry->rows);
}

// ctx.seekingEnd tells whether the unit is being tried as the end of a file already being carved.
FileTypeId RecogniseUserSignature(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count) {
  const UserSignature* sig = Match(g_registry.load(std::memory_order_acquire), bytes, count);
  // A header of two or three bytes turns up by chance inside other files every few hundred
  // kilobytes: it starts a file where none is being carved, but ends none.
  if (sig == nullptr || (ctx.seekingEnd && sig->header.size() < kLeastEndingHeaderBytes)) return NoType;
  return sig->type;
}

// To the end of the first footer after the header, else to the next file or structure; never
// past the type's maximum size.
std::uint64_t FindUserSignatureLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count) {
  const UserSignature* sig = Match(g_registry.load(std::memory_order_acquire), first, count);
  if (sig == nullptr || ctx.unitSize == 0) return 0;
  const std::uint64_t limit = sig->maxSize;
  const std::string_view footer = sig->footer;
  const auto capped = [&](std::uint64_t end) { return std::min(end, limit); };
  if (!footer.empty()) {
    // The search begins after the header, so a footer with the same bytes as the header does not
    // match the header itself.
    const std::size_t hit = FindBytes(first, count, footer, sig->offset + sig->header.size());
    if (hit != kNotFound) return capped(hit + footer.size());
  }
  // The bytes of the unit before a block that a footer may begin in.
  std::vector<std::uint8_t> carry;
  if (!footer.empty()) {
    // At most one byte less than the footer is kept, and nothing from the header. With a 4-byte
    // footer, a 512-byte unit and a header ending at 510, keep is min(3, 2) = 2. The inner min
    // stops the subtraction from wrapping.
    const std::size_t keep = std::min(footer.size() - 1, count - std::min(count, sig->offset + sig->header.size()));
    carry.assign(first + count - keep, first + count);
  }
  // The first unit is already searched, so the scan gets the maximum less one unit: 4096 with
  // 512-byte units leaves 3584.
  ForwardScan scan(ctx, limit > ctx.unitSize ? limit - ctx.unitSize : 0);
  while (scan.NextBlock()) {
    // Without a footer the loop merely drives the scan to its stop, and scan.Length() below gives
    // the answer.
    if (footer.empty()) continue;
    const std::uint8_t* block = scan.Block();
    const std::size_t size = scan.BlockBytes();
    // Joins the carried bytes to the block's first ones to find a footer split between them. Each
    // side is shorter than the footer, so a hit must cross the boundary; it starts before any hit
    // inside the block and is therefore tried first. For a 4-byte footer with 3 carried bytes, a
    // hit at 1 ends at -3 + 1 + 4 = 2 bytes into the block.
    std::vector<std::uint8_t> seam(carry);
    seam.insert(seam.end(), block, block + std::min(size, footer.size() - 1));
    if (const std::size_t hit = FindBytes(seam.data(), seam.size(), footer); hit != kNotFound)
      return capped(scan.BytesBeforeBlock() - carry.size() + hit + footer.size());
    if (const std::size_t hit = FindBytes(block, size, footer); hit != kNotFound)
      return capped(scan.BytesBeforeBlock() + hit + footer.size());
    const std::size_t keep = footer.size() - 1;
    if (size >= keep) {
      carry.assign(block + size - keep, block + size);
    } else {
      // A block shorter than keep is added to the older bytes, then trimmed from the front, so a
      // footer spread over several small blocks can still be found.
      carry.insert(carry.end(), block, block + size);
      if (carry.size() > keep) carry.erase(carry.begin(), carry.end() - static_cast<std::ptrdiff_t>(keep));
    }
  }
  // No footer turned up, or none was given: the file reaches as far as the scan went, within the
  // maximum.
  return capped(scan.Length());
}

}  // namespace palisade::carving
