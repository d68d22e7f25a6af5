#ifndef FOLIO_LISTING_CATALOGUE_DESCRIPTION_H_
#define FOLIO_LISTING_CATALOGUE_DESCRIPTION_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/line_scan.h"
#include "listing/file_entry.h"
#include "listing/passed_over.h"
#include "platform/host_files/text_file.h"
#include "platform/host_files/text_writer.h"

namespace folio {

class DosPaths;

/// The description lines of the catalogue, read from an area's <base>.BIN: a text file
/// whose description lines end in CR; LF and 1Ah in them are ignored. Each line starts with
/// a blank and holds at most 44 more characters ("|" shown as ":"); the lines are written
/// after 33 blanks, up to the first that holds fewer than three characters after its blank.
///
/// Every line is built straight in the catalogue's buffer while the description is read,
/// so nothing else may write to the catalogue during Write.
class DescriptionWriter {
 public:
  static constexpr int kLineCount = 25;
  static constexpr size_t kLineWidth = 45;  // the leading blank included
  static constexpr size_t kIndent = 33;
  /// Descriptions that start beyond this byte of <base>.BIN are not shown.
  static constexpr int32_t kOffsetLimit = 300000;

  /// Description files that cannot be read are noted in `passed_over`.
  DescriptionWriter(TextWriter& out, const DosPaths& paths, PassedOverFiles& passed_over);
  DescriptionWriter(const DescriptionWriter&) = delete;
  DescriptionWriter& operator=(const DescriptionWriter&) = delete;

  /// Names the description file of the area being written. Resolved here, once per area,
  /// and its folder held until the next area's; Write opens the file for every entry.
  void SetFile(std::string_view dos_name);
  /// Reads the description of `entry` and writes its lines.
  void Write(EntryView entry);

 private:
  /// A line's place: its indent and leading blank, its text, and what a scan may write
  /// past the text.
  static constexpr size_t kLineRoom = kIndent + kLineWidth + kLineScanOverwrite;
  static constexpr size_t kShortestWritten = 4;

  /// Where the description stands: characters read, the line being filled, its place
  /// and length (leading blank included; 0 when none is open), and whether every line
  /// before it was written.
  struct Cursor {
    int64_t count = 0;
    int index = 0;
    char* place = nullptr;
    size_t length = 0;
    bool writing = false;

    char* Text() const { return place + kIndent; }
  };

  /// Write for a description whose `length` characters (at least one) are all at `bytes`,
  /// read at once, as most are: the same lines as TakeBytes makes of them, a line at a time.
  void WriteWhole(const uint8_t* bytes, int64_t length);
  /// Write for any other: block by block, as the reader gives them (`wanted` bytes asked
  /// for in all).
  void WriteInBlocks(int64_t wanted, int64_t length);
  /// Opens the next line: in the catalogue's buffer while every line so far was written,
  /// else in scratch_ (still read, as the end of the description depends on it).
  void StartLine(Cursor& c);
  /// Ends the current line: written when long enough; a shorter one stops the writing.
  /// The next is not opened yet.
  void FinishLine(Cursor& c);
  /// Takes `ch`, the character that ends the line (an LF or a CR is not stored), and
  /// opens the next; true when the description is complete. `block_left`: the bytes
  /// after `ch` in the block.
  bool TakeLineEnd(Cursor& c, uint8_t ch, int64_t length, size_t block_left);
  /// Stores `ch`, the character that ends a line, as the line's last when it shows.
  static void StoreLineEnd(Cursor& c, uint8_t ch);
  /// Takes the characters from `at` up to the first CR or 1Ah before `limit` (or up to
  /// `limit`) into the line, and returns where they stop.
  static const uint8_t* TakeRun(Cursor& c, const uint8_t* at, const uint8_t* limit);
  /// Appends the characters of a run that is not plain: LF dropped, "|" as ":".
  static void AppendFiltered(Cursor& c, const uint8_t* from, const uint8_t* end);
  /// How many of the `left` bytes may keep the line going before the length ends it.
  static size_t RunLimit(const Cursor& c, int64_t length, size_t left);
  /// Takes the next `size` bytes of the description into the lines; true when the
  /// description is complete (its length read, 25 lines, or a 1Ah byte).
  bool TakeBytes(const uint8_t* bytes, size_t size, int64_t length);
  /// TakeBytes for bytes that were read (not a hole).
  bool TakeBytesAt(Cursor& c, const uint8_t* bytes, size_t size, int64_t length);
  /// The same for a run of `size` zero bytes (a hole in the file).
  bool TakeZeros(Cursor& c, size_t size, int64_t length);

  TextWriter& out_;
  const DosPaths& paths_;
  PassedOverFiles& passed_over_;
  std::string dos_name_;  // of the description file, for the note
  TextBlockReader file_;
  FolderFile bin_file_;  // empty when the name does not resolve
  Cursor cursor_;
  char scratch_[kLineRoom];
};

}  // namespace folio

#endif  // FOLIO_LISTING_CATALOGUE_DESCRIPTION_H_
