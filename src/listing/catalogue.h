#ifndef FOLIO_LISTING_CATALOGUE_H_
#define FOLIO_LISTING_CATALOGUE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "listing/file_entry.h"
#include "listing/line_buffer.h"
#include "platform/text_file.h"

namespace folio {

class DosPaths;
class ProgressView;
class RecordFile;
struct ListingState;

/// The catalogue document MASTER.<n>: a code page 437 text file, every line ending in
/// CR LF, written strictly front to back through a buffered TextWriter (every failed write
/// ends the run with a run-time I/O error). In order:
///
///   header      15 lines of 79 characters           WriteListHeader
///   statistics  3 lines, then 1 of 71 per area       WriteStatisticsHeading/Line
///   totals      2 lines                              WriteTotalsLine
///   area blocks 10 lines per area, then its entries  WriteAreaBlock, WriteAreaEntries
///   trailer     0, or " " and the lines of ZIP.TXT    AppendZipTrailer
///
/// Also reads the descriptions of an area's entries from its <base>.BIN: a text file whose
/// description lines end in CR; LF and 1Ah in them are ignored.
class Catalogue {
 public:
  static constexpr int kDescriptionLineCount = 25;
  static constexpr int kDescriptionLineWidth = 45;
  /// Blanks before each description line in the catalogue.
  static constexpr int kDescriptionIndent = 33;
  /// Descriptions that start beyond this byte of <base>.BIN are not shown.
  static constexpr int32_t kDescriptionOffsetLimit = 300000;

  /// `out` is the created catalogue; `paths` resolves the .BIN and ZIP.TXT names.
  Catalogue(TextWriter& out, const DosPaths& paths);
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  /// The 15 header lines. `board_name` is the board's name (centred in 41 columns between
  /// the box's colons), `compiled_on_line` the date line (centred in 79).
  void WriteListHeader(std::string_view board_name, std::string_view compiled_on_line);
  /// Statistics lines 1 to 3: an empty line, the title and the column heading.
  void WriteStatisticsHeading();
  /// One statistics line of 71 characters for an area with entries.
  void WriteStatisticsLine(std::string_view area_title, int32_t entry_count, int64_t byte_total);
  /// The rule and the totals line, from the pre-pass's grand totals.
  void WriteTotalsLine(const ListingState& state);
  /// Lines 1 to 10 of an area's block; `area_title` is the full 32-character AreaTitle.
  void WriteAreaBlock(std::string_view area_title);
  /// One line per entry of `area_data_file` (open, at its first record; it holds
  /// state.area_entry_count whole entries, at least one), each followed by its description
  /// lines, reporting each entry to `progress` first. The descriptions come from
  /// state.area_data_dir + state.base_name + ".BIN".
  void WriteAreaEntries(RecordFile& area_data_file, const ListingState& state,
                        ProgressView& progress);
  /// The entry line (59 characters) for `entry`, numbered `number`.
  void WriteEntryLine(int32_t number, EntryView entry);

  /// Names the description file of the area being written. Resolved here, once per area;
  /// ReadDescription opens the resolved file for every entry.
  void SetDescriptionFile(std::string_view dos_name);
  /// Fills the description lines of `entry` from the description file: each line starts
  /// with a blank and holds at most 44 more characters; lines that get no text stay " ".
  void ReadDescription(EntryView entry);
  /// Writes the description lines, each after 33 blanks, up to the first line that holds
  /// fewer than three characters after its leading blank.
  void WriteDescription();
  /// Description line `index` (0 to 24) as ReadDescription left it.
  std::string_view DescriptionLine(int index) const {
    return {description_[index], description_length_[index]};
  }

  /// The trailer: when `system_path` + "\ZIP.TXT" can be opened, a line holding one blank,
  /// then every line of ZIP.TXT (cut to 255 characters) up to its end or a 1Ah byte.
  void AppendZipTrailer(std::string_view system_path);

 private:
  /// Where ReadDescription stands: characters read, and the line being filled.
  struct DescriptionCursor {
    int64_t count = 0;
    int line = 0;
  };

  void WriteArt(std::string_view picture);
  void AppendToDescription(int line, uint8_t ch);
  /// Appends `size` characters that keep line `line` going: LF dropped, "|" as ":", up to
  /// the line's width. `plain`: they hold neither.
  void AppendText(int line, const uint8_t* from, size_t size, bool plain);
  /// Takes `ch`, the character that ends the line (an LF or a CR is not stored);
  /// true when the description is complete.
  bool EndDescriptionLine(uint8_t ch, int64_t length, DescriptionCursor& cursor);
  /// How many of the `left` bytes may keep the line going before the length ends it.
  static size_t RunLimit(int64_t length, const DescriptionCursor& cursor, size_t left);
  /// Takes the next `size` bytes of the description into the lines; true when the
  /// description is complete (its length read, 25 lines, or a 1Ah byte).
  bool TakeDescriptionBytes(const uint8_t* bytes, size_t size, int64_t length,
                            DescriptionCursor& cursor);
  /// The same for a run of `size` zero bytes (a hole in the file).
  bool TakeDescriptionZeros(size_t size, int64_t length, DescriptionCursor& cursor);

  TextWriter& out_;
  const DosPaths& paths_;
  LineBuffer line_;
  FileEntry entry_;  // where an entry that is not in the file's block is read
  TextBlockReader description_file_;
  std::string description_host_path_;  // empty when the name does not resolve
  char description_[kDescriptionLineCount][kDescriptionLineWidth] = {};
  uint8_t description_length_[kDescriptionLineCount] = {};
  int lines_reached_ = kDescriptionLineCount;  // by the last ReadDescription: to blank again
};

}  // namespace folio

#endif  // FOLIO_LISTING_CATALOGUE_H_
