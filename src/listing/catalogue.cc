#include "listing/catalogue.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "base/text_format.h"
#include "listing/line_scan.h"
#include "listing/listing_state.h"
#include "listing/progress_view.h"
#include "platform/dos_path.h"
#include "platform/record_file.h"

namespace folio {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kEndOfFile = 0x1A;

// The art is drawn in printable stand-ins so that the picture can be read here; WriteArt
// turns each into its code page 437 byte:
//   # DBh full block     ^ DFh upper half    _ DCh lower half    [ DDh left half
//   ] DEh right half     * FAh small dot     = FEh small square
//   % B0h light shade    & B1h medium shade  @ B2h dark shade
//   - C4h box line       < DAh box top left  > BFh box top right
//   { C0h box bottom left                    } D9h box bottom right
// Colons, full stops, vertical bars and blanks stand for themselves.
char ArtByte(char c) {
  switch (c) {
    case '#':
      return '\xDB';
    case '^':
      return '\xDF';
    case '_':
      return '\xDC';
    case '[':
      return '\xDD';
    case ']':
      return '\xDE';
    case '*':
      return '\xFA';
    case '=':
      return '\xFE';
    case '%':
      return '\xB0';
    case '&':
      return '\xB1';
    case '@':
      return '\xB2';
    case '-':
      return '\xC4';
    case '<':
      return '\xDA';
    case '>':
      return '\xBF';
    case '{':
      return '\xC0';
    case '}':
      return '\xD9';
    default:
      return c;
  }
}

// Header lines 4 to 12, 79 columns each. Lines 5 and 7 frame the board name of line 6 with
// the box edges in columns 19 to 63.
constexpr std::string_view kHeaderLine4 =
    "#^^^^##^^^^^^##^^#^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^##^^^##^^^#";
constexpr std::string_view kHeaderLine5 =
    "[*   ## * * ]##[ #<**---------------------------------------**>  * ]##[*]##   #";
constexpr std::string_view kHeaderLine7 =
    "[*   ## * * ]##[ #{**---------------------------------------**}  * ]##[*]##   #";
constexpr std::string_view kHeaderLines8To12[] = {
    "[:   ## : : ]##[ #^^^ #^^# #    # #^^# #^^^ #^^^ #^^# #^^# #^^^  : ]##[:]##   #",
    "[*   ^^ * * ]^^[ #^^  #  # #    # #  # ^^^# #    #  # #^^^ #^^   * ]^^[*]^^   ^",
    ":    ** : :  **  ^    ^^^^ ^^^^ ^ ^^^^ ^^^^ ^^^^ ^^^^ ^    ^^^^  :  **  :**   :",
    "*    :: * *  ::   :    *:*: :*:* * *:*: :*:* *:*: :*:* *    :*:  *  ::  *::   *",
    ".    .. . .  ..   .     .     .  .  .     .  .  .  .        .    .  ..  ...   .",
};

// Area block lines 4 to 10; line 6 carries the area's title, line 9 the column heading.
constexpr std::string_view kAreaLine4 =
    " _^^^^^^^^^^^^^^^ ## ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^ ] ^^^^^^^^^^^^^^^^^^^^^^^^_";
constexpr std::string_view kAreaLine5 =
    " @ ______________ __ __                :                                      @";
constexpr std::string_view kAreaLine7 =
    " % ^^^^^^^^^^^^^^ ^^ ^                                                        %";
constexpr std::string_view kAreaLine8 =
    "<^^^^^^^^^^^^^^^^^&@^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^>";
constexpr std::string_view kAreaLine10 =
    "{**-------------- % ------------* *-----------------------------------------**}";

constexpr std::string_view kAreaLine3 =
    "   FSR v1.1\xE1      \xDC\xDB\xDF\xDF\xDF\xDF \xDF\xDF\xDF \xDF \xDF\xDF\xDF\xDF\xDF \xDF "
    "\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDC \xFA\xFA The Nimbrook Crew \xFA\xFA";
constexpr std::string_view kAreaLine6Prefix =
    " \xB1 \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB \xDB\xDB \xDB\xDF   Current "
    "Area \xFE ";
constexpr std::string_view kColumnHeading =
    "\xB3 #   FileName    \xB0\xB1     FileSize Uploader/Description                        :";

constexpr std::string_view kCredit =
    "\xFA\xFA\xFA The Nimbrook Crew \xFA Folioscope Creator \xFE Brassmoth \xFA\xFA\xFA";
constexpr std::string_view kBoardNamePrefix = "\xDD:   \xDB\xDB : : \xDE\xDB\xDB\xDD \xDB: ";
constexpr std::string_view kBoardNameSuffix = " :  : \xDE\xDB\xDB\xDD:\xDE\xDB\xDB   \xDB";

constexpr int kHeaderWidth = 79;
constexpr int kBoardNameWidth = 41;
constexpr int kTitleFieldWidth = 37;

std::string Rule(int inner_length) { return "\xFA" + std::string(inner_length, '\xC4') + "\xFA"; }

}  // namespace

Catalogue::Catalogue(TextWriter& out, const DosPaths& paths)
    : out_(out), paths_(paths), description_file_(paths) {}

void Catalogue::WriteArt(std::string_view picture) {
  line_.Clear();
  for (char c : picture) {
    char byte = ArtByte(c);
    line_.Append({&byte, 1});
  }
  out_.WriteLine(line_.view());
}

void Catalogue::WriteListHeader(std::string_view board_name, std::string_view compiled_on_line) {
  const std::string rule = Rule(kHeaderWidth - 2);
  out_.WriteLine(rule);
  out_.WriteLine(CentreText(kCredit, kHeaderWidth, ' '));
  out_.WriteLine(rule);
  WriteArt(kHeaderLine4);
  WriteArt(kHeaderLine5);
  std::string name_line(kBoardNamePrefix);
  name_line += CentreText(board_name, kBoardNameWidth, ' ');
  name_line += kBoardNameSuffix;
  out_.WriteLine(name_line);
  WriteArt(kHeaderLine7);
  for (std::string_view art : kHeaderLines8To12) WriteArt(art);
  out_.WriteLine(std::string(8, ' ') + "\xFE" + std::string(70, ' '));
  out_.WriteLine(std::string(8, ' ') + "\xFA" + std::string(70, ' '));
  out_.WriteLine(CentreText(compiled_on_line, kHeaderWidth, ' '));
}

void Catalogue::WriteStatisticsHeading() {
  out_.WriteLine("");
  out_.WriteLine("\xDA\xFA\xFA File Statistics ");
  out_.WriteLine("\xC0\xC4\xC4\xC4\xFA Area Name \xFA" + std::string(23, '\xC4') +
                 "\xFA Total Files \xFA\xC4\xC4\xC4\xC4\xFA Total Megs \xFA\xC4\xC4\xC4\xFA");
}

void Catalogue::WriteStatisticsLine(std::string_view area_title, int32_t entry_count,
                                    int64_t byte_total) {
  std::string line = PadRight(StripChar('B', ' ', area_title), 40, ' ');
  line += PadRight("\xFA [" + PadLeft(NumberText(entry_count), 4, ' ') + "] ", 16, ' ');
  line += PadLeft(GroupThousands(std::to_string(byte_total)), 15, ' ');
  out_.WriteLine(line);
}

void Catalogue::WriteTotalsLine(const ListingState& state) {
  out_.WriteLine(Rule(75));
  std::string line = " Totals:" + std::string(29, ' ');
  line += PadLeft(GroupThousands(std::to_string(state.grand_total_files)), 10, ' ');
  line += PadLeft(GroupThousands(std::to_string(state.grand_total_bytes)), 24, ' ');
  out_.WriteLine(line);
}

void Catalogue::WriteAreaBlock(std::string_view area_title) {
  out_.WriteLine("");
  out_.WriteLine("");
  out_.WriteLine(kAreaLine3);
  WriteArt(kAreaLine4);
  WriteArt(kAreaLine5);
  line_.Clear();
  line_.Append(kAreaLine6Prefix);
  line_.AppendPadRight(area_title, kTitleFieldWidth);
  line_.Append("\xB1");
  out_.WriteLine(line_.view());
  WriteArt(kAreaLine7);
  WriteArt(kAreaLine8);
  out_.WriteLine(kColumnHeading);
  WriteArt(kAreaLine10);
}

void Catalogue::WriteAreaEntries(RecordFile& area_data_file, const ListingState& state,
                                 ProgressView& progress) {
  SetDescriptionFile(state.area_data_dir + state.base_name + ".BIN");
  // The end of the file, taken once: asking the file at every entry costs a system call.
  const int64_t records = area_data_file.RecordCount();
  int32_t index = 0;
  const uint8_t* record = entry_.bytes.data();
  do {
    // A failed read leaves the previous bytes; the entry count came from the file's size,
    // so this only happens when the file shrinks under us. Entries are looked at in the
    // file's block; before a read that is not served from there, the last one is copied
    // out, so that a short read lands on it as on a held entry.
    area_data_file.Seek(index);
    if (record != entry_.bytes.data() && !area_data_file.HoldsNext()) {
      std::memcpy(entry_.bytes.data(), record, FileEntry::kSize);
    }
    size_t got;
    record = area_data_file.ReadInPlace(entry_.bytes.data(), got);
    const EntryView entry(record);
    progress.ShowCurrentEntry(index, state.area_entry_count);
    WriteEntryLine(index + 1, entry);
    ReadDescription(entry);
    WriteDescription();
    ++index;
  } while (index < records);
  // Held for the next area too, as reading every entry into it would have left it.
  if (record != entry_.bytes.data()) std::memcpy(entry_.bytes.data(), record, FileEntry::kSize);
}

void Catalogue::WriteEntryLine(int32_t number, EntryView entry) {
  NumberBuffer digits;
  // Built straight in the catalogue's buffer: one line for every entry.
  LineBuffer line(out_.BeginLine(LineBuffer::kCapacity));
  line.AppendPadRight(NumberText(number, digits), 5);
  line.Append(" ");
  // The names' trailing blanks are not trimmed: padding with blanks puts them back.
  line.AppendPadRight(entry.EntryFileName(), 12);
  line.AppendPadLeft(NumberText(entry.FileBytes(), digits), 15);
  line.Append(" ");
  line.AppendPadRight(entry.UploaderName(), 25);
  out_.EndLine(line.size());
}

void Catalogue::SetDescriptionFile(std::string_view dos_name) {
  std::optional<std::string> host = paths_.Resolve(dos_name);
  description_host_path_ = host ? std::move(*host) : std::string();
}

void Catalogue::AppendToDescription(int line, uint8_t ch) {
  uint8_t& length = description_length_[line];
  if (length < kDescriptionLineWidth) description_[line][length++] = static_cast<char>(ch);
}

void Catalogue::ReadDescription(EntryView entry) {
  // Only the lines that the previous description reached can hold text.
  for (int i = 0; i < lines_reached_; ++i) {
    description_[i][0] = ' ';
    description_length_[i] = 1;
  }
  lines_reached_ = 0;
  const int32_t offset = entry.DescriptionOffset();
  if (offset > kDescriptionOffsetLimit || description_host_path_.empty()) return;
  // Exactly DescriptionLength characters are read (at least one) unless 25 lines fill
  // first, so one read asks for them all. The stored offset is two bytes past where the
  // description's text begins; positions before the start wrap to far past the end, where
  // the file ends at once.
  const int64_t length = entry.DescriptionLength();
  const int64_t wanted = std::max<int64_t>(length, 1);
  const uint64_t position = static_cast<uint32_t>(offset) - 2u;
  if (!description_file_.OpenAt(description_host_path_, position, wanted)) return;
  DescriptionCursor cursor;
  // The end of the file reads as 1Ah, which ends the description and is never stored.
  while (
      description_file_.size() > 0 &&
      !TakeDescriptionBytes(description_file_.data(), description_file_.size(), length, cursor) &&
      description_file_.Next(static_cast<uint64_t>(wanted - cursor.count))) {
  }
  lines_reached_ = std::min(cursor.line + 1, kDescriptionLineCount);
  description_file_.Close();
}

inline void Catalogue::AppendText(int line, const uint8_t* from, size_t size, bool plain) {
  uint8_t& length = description_length_[line];
  char* text = description_[line];
  if (!plain) {
    for (size_t j = 0; j < size && length < kDescriptionLineWidth; ++j) {
      const uint8_t ch = from[j];
      if (ch != kLf) text[length++] = static_cast<char>(ch == '|' ? ':' : ch);
    }
    return;
  }
  const size_t taken = std::min<size_t>(size, kDescriptionLineWidth - length);
  std::memcpy(text + length, from, taken);
  length = static_cast<uint8_t>(length + taken);
}

inline bool Catalogue::EndDescriptionLine(uint8_t ch, int64_t length, DescriptionCursor& cursor) {
  ++cursor.count;
  if (ch == '|') ch = ':';
  // A CR is the one character that no run holds: stored last, it would only be dropped.
  if (ch != kLf && ch != kCr) AppendToDescription(cursor.line, ch);
  ++cursor.line;
  return cursor.count + 1 > length || cursor.line >= kDescriptionLineCount;
}

inline size_t Catalogue::RunLimit(int64_t length, const DescriptionCursor& cursor, size_t left) {
  return static_cast<size_t>(
      std::clamp<int64_t>(length - 2 - cursor.count, 0, static_cast<int64_t>(left)));
}

bool Catalogue::TakeDescriptionBytes(const uint8_t* bytes, size_t size, int64_t length,
                                     DescriptionCursor& cursor) {
  if (bytes == nullptr) return TakeDescriptionZeros(size, length, cursor);
  const uint8_t* const end = bytes + size;
  const uint8_t* at = bytes;
  while (at < end) {
    // The characters that keep the line going: all up to the CR or 1Ah that ends it, or to
    // the one that the length makes its last.
    const uint8_t* limit = at + RunLimit(length, cursor, end - at);
    // The LF of a CR LF line end opens the next line's run: dropped before the copy. Most
    // runs hold neither a "|" nor another LF and are copied whole.
    const uint8_t* text = at;
    while (text < limit && *text == kLf) ++text;
    const LineScan run = ScanToLineEnd(text, limit);
    const uint8_t* stop = run.stop;
    cursor.count += stop - at;
    AppendText(cursor.line, text, static_cast<size_t>(stop - text), run.plain);
    at = stop;
    if (at == end) break;  // the line goes on in the next block

    const uint8_t ch = *at++;
    if (ch == kEndOfFile) return true;  // the end: from here on every read gives 1Ah
    if (EndDescriptionLine(ch, length, cursor)) return true;
  }
  return false;
}

bool Catalogue::TakeDescriptionZeros(size_t size, int64_t length, DescriptionCursor& cursor) {
  while (size > 0) {
    const size_t run = RunLimit(length, cursor, size);
    cursor.count += static_cast<int64_t>(run);
    size -= run;
    uint8_t& line_length = description_length_[cursor.line];
    const size_t taken = std::min<size_t>(run, kDescriptionLineWidth - line_length);
    std::memset(description_[cursor.line] + line_length, 0, taken);
    line_length = static_cast<uint8_t>(line_length + taken);
    if (size == 0) break;  // the line goes on in the next block
    --size;
    if (EndDescriptionLine(0, length, cursor)) return true;
  }
  return false;
}

void Catalogue::WriteDescription() {
  for (int i = 0; i < kDescriptionLineCount; ++i) {
    if (description_length_[i] < 4) return;
    // Copies of a fixed size, which the compiler makes a few moves instead of calls: the
    // whole line's store goes out, and EndLine keeps only the characters it holds.
    char* place = out_.BeginLine(kDescriptionIndent + kDescriptionLineWidth);
    std::memset(place, ' ', kDescriptionIndent);
    std::memcpy(place + kDescriptionIndent, description_[i], kDescriptionLineWidth);
    out_.EndLine(kDescriptionIndent + description_length_[i]);
  }
}

void Catalogue::AppendZipTrailer(std::string_view system_path) {
  TextReader zip_text(paths_);
  if (!zip_text.Open(std::string(system_path) + "\\ZIP.TXT")) return;
  out_.WriteLine(" ");
  do {
    out_.WriteLine(zip_text.ReadLine(255));
  } while (!zip_text.Eof());
  zip_text.Close();
}

}  // namespace folio
