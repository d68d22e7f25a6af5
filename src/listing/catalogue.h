#ifndef FOLIO_LISTING_CATALOGUE_H_
#define FOLIO_LISTING_CATALOGUE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "listing/catalogue_description.h"
#include "listing/file_entry.h"
#include "listing/line_buffer.h"
#include "listing/passed_over.h"
#include "platform/host_files/text_writer.h"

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
/// Each entry line is followed by the lines of the entry's description from the area's
/// <base>.BIN (DescriptionWriter).
class Catalogue {
 public:
  static constexpr int kDescriptionLineCount = DescriptionWriter::kLineCount;
  /// Descriptions that start beyond this byte of <base>.BIN are not shown.
  static constexpr int32_t kDescriptionOffsetLimit = DescriptionWriter::kOffsetLimit;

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

  /// Names the description file of the area being written (see DescriptionWriter).
  void SetDescriptionFile(std::string_view dos_name) { description_.SetFile(dos_name); }
  /// Reads the description lines of `entry` from the description file and writes them.
  void WriteDescription(EntryView entry) { description_.Write(entry); }

  /// The trailer: when `system_path` + "\ZIP.TXT" can be opened, a line holding one blank,
  /// then every line of ZIP.TXT (cut to 255 characters) up to its end or a 1Ah byte.
  void AppendZipTrailer(std::string_view system_path);

  /// The area files passed over because they cannot be read (.DAT, .BIN, ZIP.TXT), each
  /// noted for the host's log.
  PassedOverFiles& passed_over() { return passed_over_; }

 private:
  // The entry line's fields: number, blank, name, size (right-aligned), blank, uploader.
  static constexpr size_t kNumberWidth = 5;
  static constexpr size_t kNameWidth = 12;
  static constexpr size_t kSizeWidth = 15;
  static constexpr size_t kUploaderWidth = 25;
  static constexpr size_t kEntryLineWidth =
      kNumberWidth + 1 + kNameWidth + kSizeWidth + 1 + kUploaderWidth;

  void WriteArt(std::string_view picture);
  /// The entry line with `number_field`: the number's first kNumberWidth characters,
  /// padded with blanks.
  void WriteEntryFields(const char* number_field, EntryView entry);

  TextWriter& out_;
  const DosPaths& paths_;
  LineBuffer line_;
  FileEntry entry_;  // where an entry that is not in the file's block is read
  PassedOverFiles passed_over_;
  DescriptionWriter description_;
};

}  // namespace folio

#endif  // FOLIO_LISTING_CATALOGUE_H_
