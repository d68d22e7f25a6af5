#include "listing/catalogue.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/host_records.h"
#include "base/text_format.h"
#include "listing/listing_state.h"
#include "listing/progress_view.h"
#include "platform/host_files/dos_path.h"
#include "platform/host_files/record_file.h"
#include "platform/host_files/text_file.h"

namespace folio {
namespace {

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
    : out_(out), paths_(paths), description_(out, paths, passed_over_) {}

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
  // The end of the file as the scan took it when it opened the file: asking the file at
  // every entry costs a system call.
  const int64_t records = state.area_entry_count;
  int32_t index = 0;
  DecimalCounter number;  // index + 1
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
    if (got < FileEntry::kSize) [[unlikely]] {
      passed_over_.Note(state.area_data_dir + state.base_name + ".DAT",
                        area_data_file.last_error());
    }
    const EntryView entry(record);
    progress.ShowCurrentEntry(index, state.area_entry_count);
    WriteEntryFields(number.padded(), entry);
    WriteDescription(entry);
    ++index;
    number.Increment();
  } while (index < records);
  // Held for the next area too, as reading every entry into it would have left it.
  if (record != entry_.bytes.data()) std::memcpy(entry_.bytes.data(), record, FileEntry::kSize);
}

void Catalogue::WriteEntryLine(int32_t number, EntryView entry) {
  std::array<char, kNumberWidth> field;
  field.fill(' ');
  NumberBuffer digits;
  const std::string_view text = NumberText(number, digits);
  // A longer number shows its first digits, as any text cut to its field does.
  std::copy_n(text.data(), std::min(text.size(), kNumberWidth), field.data());
  WriteEntryFields(field.data(), entry);
}

void Catalogue::WriteEntryFields(const char* number_field, EntryView entry) {
  static_assert(host::kEntryNameWidth == kNameWidth && host::kEntryUploaderWidth >= kUploaderWidth);
  // Built straight in the catalogue's buffer, one line for every entry: every field has a
  // fixed width, so the copies are a few moves each. The names' trailing blanks are not
  // trimmed: padding with blanks would put them back.
  char* line = out_.BeginLine(kEntryLineWidth);
  char* at = line;
  std::memcpy(at, number_field, kNumberWidth);
  at += kNumberWidth;
  *at++ = ' ';
  std::memcpy(at, entry.EntryFileName().data(), kNameWidth);
  at += kNameWidth;
  std::memset(at, ' ', kSizeWidth);
  at += kSizeWidth;
  WriteDigitsBefore(entry.FileBytes(), at);
  *at++ = ' ';
  std::memcpy(at, entry.UploaderName().data(), kUploaderWidth);
  out_.EndLine(kEntryLineWidth);
}

void Catalogue::AppendZipTrailer(std::string_view system_path) {
  TextReader zip_text(paths_);
  const std::string name = std::string(system_path) + "\\ZIP.TXT";
  if (!zip_text.Open(name)) {
    passed_over_.Note(name, zip_text.last_error());
    return;
  }
  out_.WriteLine(" ");
  do {
    out_.WriteLine(zip_text.ReadLine(255));
  } while (!zip_text.Eof());
  if (zip_text.last_error() != 0) passed_over_.Note(name, zip_text.last_error());
  zip_text.Close();
}

}  // namespace folio
