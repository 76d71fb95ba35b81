/*
 * Writes a whole man page to a stream as roff, front to back, with nothing kept between calls.
 * PrintManPage picks the page by name; the command-line page walks the command table several times
 * (synopsis, commands, examples), while the desktop page is built from fixed texts. Plain text
 * passes through Roff or Paragraph, which escape it, whereas literals in the format strings are
 * already roff and must not be escaped again. Each piece ends with a newline, because a roff
 * request is only recognised at the start of a line.
 */
#include "app/palisade-cli/man_page.h"

#include <string>

#include "app/palisade-cli/help.h"

#ifndef PALISADE_RELEASE_DATE
// Used only when the build defines no date of its own; it ends up in the page's .TH line.
#define PALISADE_RELEASE_DATE "2027-01-04"
#endif

namespace palisade::cli {

namespace {

// Plain text as roff: backslashes and minus signs escaped, no line taken for a request.
std::string Roff(std::string_view text) {
  // A line that starts with "." or "'" would be read as a request and vanish from the page, so the
  // zero-width \& goes before it: ".nf" becomes "\&.nf". The text's first character counts as a
  // line start. Newlines are kept, so usage texts of several lines can be passed whole.
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    lineStart = c == '\n';
  }
  return out;
}

// A paragraph as roff text lines: a sentence starts a line, and no line is longer than 80 bytes.
std::string Paragraph(std::string_view text) {
  // Words are split at single spaces. The text must not start with a space or hold two in a row,
  // since an empty word has no last character to look at below.
  std::string lines, line;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string word = Roff(text.substr(start, end - start));
    // Lengths are taken after escaping, as "-" grows to two bytes. With 73 bytes in the line a
    // 4-byte word still fits (78); with 74 it starts a new line. A word too long for any line gets
    // one to itself, and the empty check keeps a blank line from being written before it.
    if (!line.empty() && line.size() + 1 + word.size() > 78) {
      lines += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    // A full stop or colon ends the output line, so roff sees the sentence end there.
    if (word.back() == '.' || word.back() == ':') {
      lines += line + "\n";
      line.clear();
    }
    start = end + 1;
  }
  if (!line.empty()) lines += line + "\n";
  return lines;
}

// An option's flag: the switch bold, its value word italic; a positional word italic.
std::string FlagLine(std::string_view flag) {
  // "--drive N" becomes .BI "\-\-drive " N. The space stays inside the quotes because .BI joins
  // its arguments without one. A flag that does not start with "--" is set as a positional word.
  const std::size_t space = flag.find(' ');
  if (flag.rfind("--", 0) != 0) return ".I " + Roff(flag);
  if (space == std::string_view::npos) return ".B " + Roff(flag);
  return ".BI \"" + Roff(flag.substr(0, space + 1)) + "\" " + Roff(flag.substr(space + 1));
}

// One row of a list: the name becomes the tag, the text its indented paragraph.
struct Entry {
  std::string_view name;
  std::string_view text;
};

constexpr std::string_view kDesktopDescription =
    "The desktop program leads through three pages: the kinds of files wanted, the drive, volume or "
    "image file to scan, and the files found, by folder and by type, with a preview. The ticked files "
    "are copied into a folder of the user's choice; one on the volume being recovered is taken only "
    "after a warning. It takes no "
    "arguments. One copy runs per user: starting it again shows the running copy's window. Both "
    "programs share their scans: a scan made with palisade-cli is reopened here, and the other way "
    "round.";

// Printed on both pages, so an entry must hold for both programs.
constexpr Entry kEnvironment[] = {
    {"PALISADE_DRIVES", "Paths separated by \":\" that replace the drive table: drive i is the file or "
                        "device at position i (drives count from 0)."},
    {"XDG_DATA_HOME", "Where the scans are kept (default ~/.local/share)."},
    {"XDG_CONFIG_HOME", "Where the language chosen in the desktop program and your own file types are kept "
                        "(default ~/.config)."},
};

// Follows kEnvironment on the command-line page only.
constexpr Entry kCliEnvironment[] = {
    {"COLUMNS", "The terminal's width for the progress line, when the terminal cannot be asked."},
};

constexpr Entry kFiles[] = {
    {"$XDG_DATA_HOME/Tervano Palisade/ScanLog/", "One numbered folder per scan with its logs, and the "
                                                 "index \"config\" of which source each belongs to."},
    {"$XDG_DATA_HOME/Tervano Palisade/cli-scans", "Which scan folder holds the fast scan of a source."},
    {"$XDG_CONFIG_HOME/palisade/config.ini", "The user's settings (the language)."},
    {"$XDG_CONFIG_HOME/palisade/signatures.txt",
     "File types of your own, carved beside the built-in ones, one a line: extension, offset, header "
     "(hex such as 4D5A90 or text in quotes), then optionally footer=BYTES and max=SIZE (64M unless "
     "given; K, M, G). \"#\" starts a comment; a bad line is named with its number and left out."},
    {"<prefix>/share/palisade/config.ini", "The defaults, and the languages on offer; looked for beside "
                                           "the program, then in ../share/palisade from it."},
    {"<prefix>/share/palisade/Languages/", "The texts of each language."},
    {"DIR/report.xml", "What a recovery copied, with each file's outcome and hashes (DFXML)."},
};

void Header(std::FILE* out, std::string_view page, std::string_view what) {
  std::string upper(page);
  // Changes ASCII letters only, whatever the locale: "palisade-cli" becomes "PALISADE-CLI".
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  std::fprintf(out, ".TH %s 1 %s \"Palisade %s\" \"User Commands\"\n", Roff(upper).c_str(), PALISADE_RELEASE_DATE,
               PALISADE_VERSION);
  // Hyphenation and justification are turned off for the whole page, so paths and options are not
  // split or stretched. The "name \- text" form is what whatis and apropos read.
  std::fprintf(out, ".nh\n.ad l\n.SH NAME\n%s \\- %s\n", Roff(page).c_str(), Roff(what).c_str());
}

// Writes no heading, so it can also add rows to a section already begun. The quotes keep a name
// with spaces as one argument.
void Rows(std::FILE* out, std::span<const Entry> entries) {
  for (const Entry& e : entries) {
    std::fprintf(out, ".TP\n.I \"%s\"\n%s", Roff(e.name).c_str(), Paragraph(e.text).c_str());
  }
}

void Entries(std::FILE* out, const char* section, std::span<const Entry> entries) {
  std::fprintf(out, ".SH %s\n", section);
  Rows(out, entries);
}

void CliPage(std::FILE* out) {
  Header(out, "palisade-cli", "find lost files on drives and disk images and copy them out");
  // No-fill mode keeps the usage lines as they are; it lasts until the .fi after the version line.
  std::fprintf(out, ".SH SYNOPSIS\n.nf\n");
  for (const Command& c : Commands()) {
    std::fprintf(out, "%s\n", Roff(c.usage).c_str());
  }
  std::fprintf(out, "palisade\\-cli \\-\\-version\n.fi\n");
  std::fprintf(out, ".SH DESCRIPTION\n%s", Paragraph(kDescription).c_str());
  std::fprintf(out,
               ".PP\nA scan is named by what it was made from: the image path,\n"
               "\\fIIMAGE\\fR \\fB\\-\\-volume\\fR \\fIK\\fR for an image of a partitioned disk, or\n"
               "\\fB\\-\\-drive\\fR \\fIN\\fR [\\fB\\-\\-volume\\fR \\fIK\\fR].\n"
               "Drives are numbered from 0, and volumes from 1 on each drive,\n"
               "as \\fBlist\\fR shows them.\n"
               "A stopped scan continues where it stopped.\n");
  std::fprintf(out, ".SH COMMANDS\n");
  for (const Command& c : Commands()) {
    // Summaries and option texts are stored without a final period, so it is added here and below.
    // Notes are full sentences and get none.
    std::fprintf(out, ".SS %s\n%s.\n.PP\n.nf\n%s\n.fi\n", Roff(c.name).c_str(), Roff(c.summary).c_str(),
                 Roff(c.usage).c_str());
    for (const Option& o : c.options) {
      std::fprintf(out, ".TP\n%s\n%s", FlagLine(o.flag).c_str(), Paragraph(std::string(o.text) + ".").c_str());
    }
    if (!c.notes.empty()) std::fprintf(out, ".PP\n%s", Paragraph(c.notes).c_str());
  }
  std::fprintf(out, ".SH OPTIONS\n.TP\n.BR \\-h \", \" \\-\\-help\nThe overview, or after a command its help.\n"
                    ".TP\n.BR \\-V \", \" \\-\\-version\nThe version.\n");
  std::fprintf(out, ".SH EXIT STATUS\nEvery command ends with one of these codes.\n");
  for (const ExitCode& e : ExitCodes()) {
    std::fprintf(out, ".TP\n.B %s\n%s", Roff(e.code).c_str(), Paragraph(std::string(e.meaning) + ".").c_str());
  }
  Entries(out, "ENVIRONMENT", kEnvironment);
  // Must come right after kEnvironment: the rows join the section opened there.
  Rows(out, kCliEnvironment);
  Entries(out, "FILES", kFiles);
  std::fprintf(out, ".SH EXAMPLES\nA card in a reader: find it, scan it, copy everything out in its folders.\n"
                    ".PP\n.nf\n.RS\npalisade\\-cli list\npalisade\\-cli scan \\-\\-drive 1\n"
                    "palisade\\-cli recover \\-\\-drive 1 \\-\\-all \\-\\-keep\\-folders \\-\\-to ~/rescued\n.RE\n.fi\n"
                    ".PP\nOne example per command:\n.PP\n.nf\n.RS\n");
  for (const Command& c : Commands()) std::fprintf(out, "%s\n", Roff(c.example).c_str());
  std::fprintf(out, ".RE\n.fi\n.SH SEE ALSO\n.BR palisade (1)\n");
}

void DesktopPage(std::FILE* out) {
  Header(out, "palisade", "find lost files on cards, sticks and disk images (desktop program)");
  std::fprintf(out, ".SH SYNOPSIS\n.B palisade\n");
  std::fprintf(out, ".SH DESCRIPTION\n%s", Paragraph(kDescription).c_str());
  std::fprintf(out, ".PP\n%s", Paragraph(kDesktopDescription).c_str());
  // The .TP after each %s starts a line only because Paragraph ends its text with a newline.
  std::fprintf(out, ".SH EXIT STATUS\n.TP\n.B 0\n%s.TP\n.B 1\n%s",
               Paragraph("The window was closed, or a running copy was shown.").c_str(),
               Paragraph("The program could not start: its texts were not found (the message says where it "
                         "looked), or the window could not be made.").c_str());
  Entries(out, "ENVIRONMENT", kEnvironment);
  Entries(out, "FILES", kFiles);
  std::fprintf(out, ".SH SEE ALSO\n.BR palisade\\-cli (1)\n");
}

}  // namespace

// True means only that the name is known. Write errors stay in the stream's error flag for the
// caller to check; an unknown name writes nothing.
bool PrintManPage(std::FILE* out, std::string_view page) {
  if (page == "palisade-cli") CliPage(out);
  else if (page == "palisade") DesktopPage(out);
  else return false;
  return true;
}

}  // namespace palisade::cli
