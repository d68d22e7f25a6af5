/*
 * Turns two constant tables into areas that strain a reader of the host's files. A row of
 * kAwkwardAreas gives both the configuration record and, through its kind, the way the area's
 * files are made, so the two agree as long as the same index is used for both. The kind decides
 * whether files are opened, what goes into them and whether one is removed afterwards; the odd
 * kind walks kOddEntries and writes one record for each row. Indexes are not checked and must lie
 * from 0 to AwkwardAreaCount() - 1.
 */
#include "awkward_areas.h"

#include <climits>
#include <iterator>

#include "host_folders.h"

namespace folio::host {
namespace {

// The awkward areas, each named after what is odd about it.
enum class AreaKind {
  kEntries,
  kMissing,
  kEmpty,
  kShort,
  kPartial,
  kNoBin,
  kPastEnd,
  kOdd,
  kDuplicate
};

// One row of the area table. `entries` counts whole random records and has no effect for the kinds
// that write fixed entries or no files. `path` goes only into the configuration record; the files
// themselves are always named after `base` in the folder the caller gives.
struct AwkwardArea {
  std::string_view base;
  std::string_view title;
  char type;
  int16_t level;
  AreaKind kind;
  int entries;
  std::string_view path = {};  // default C:\FILES\<base>
};

using namespace std::string_view_literals;

// A kDuplicate row must repeat the base of another row, because it writes no files of its own. The
// title with a NUL needs its sv suffix: made from a plain literal, the view would end at "Nul".
const AwkwardArea kAwkwardAreas[] = {
    {"LOWERF", "Type f (lower case)", 'f', 0, AreaKind::kEntries, 3},
    {"MSGAREA", "Type M (message area)", 'M', 0, AreaKind::kEntries, 3},
    {"EQLEVEL", "Level 10 Area", 'F', 10, AreaKind::kEntries, 2},
    {"HILEVEL", "Level 11 Area", 'F', 11, AreaKind::kEntries, 2},
    {"SYSOPONL", "Level 32767 Area", 'F', 32767, AreaKind::kEntries, 2},
    {"NEGLEVEL", "Level -5 Area", 'F', -5, AreaKind::kEntries, 2},
    {"NODATA", "Missing Data File", 'F', 0, AreaKind::kMissing, 0},
    {"EMPTY", "Empty Data File", 'F', 0, AreaKind::kEmpty, 0},
    {"SHORTDAT", "Data File Under One Record", 'F', 0, AreaKind::kShort, 0},
    {"PARTIAL", "Trailing Partial Record", 'F', 0, AreaKind::kPartial, 1},
    {"SHORTPTH", "Three-Character Area Path", 'F', 0, AreaKind::kEntries, 2, "C:\\"},
    {"NOBIN", "Missing Description File", 'F', 0, AreaKind::kNoBin, 2},
    {"PASTEND", "Description Past End", 'F', 0, AreaKind::kPastEnd, 1},
    {"ODDENTRY", "   Odd Entries", 'F', 0, AreaKind::kOdd, 0},
    {"NULTITLE", "Nul\0Title"sv, 'F', 0, AreaKind::kEntries, 1},
    {"PARTIAL", "Same Base Name Again", 'F', 0, AreaKind::kDuplicate, 0},
};

// Marks an offset or length to be worked out from the text. Zero cannot serve for this, since
// LEN0.ZIP and OFFSET0.ZIP ask for a real 0.
constexpr int32_t kAuto = INT32_MIN;

// A row without text must give its own offset: nothing is appended for it, so kAuto would stay in
// the record as a number.
struct OddEntry {
  std::string_view name;
  std::string_view uploader;
  int32_t bytes;
  std::string_view text;  // written at the end of the .BIN, or at `place`
  int64_t place = -1;     // pad the .BIN with filler up to this byte first
  int32_t offset = kAuto;
  int32_t length = kAuto;
  bool long_text = false;  // 30 lines of 62 characters instead of `text`
};

// Rows with a `place` come last and in rising order, because the .BIN only grows: any row after
// them gets an offset beyond theirs. AT300K.ZIP is padded to byte 299998 and so gets offset
// 300000; OVER300K.ZIP starts at byte 300100 and gets 300102.
const OddEntry kOddEntries[] = {
    {"NORMAL.ZIP", "Regular Uploader", 12345,
     "A plain description of three\r\nlines, each one long enough\r\nto be listed in full\r\n"},
    {"LONGDESC.TXT", "Regular Uploader", 54321, {}, -1, kAuto, kAuto, true},
    {"SHORT.ZIP", "Regular Uploader", 100, "Tiny\r\n"},
    {"TWOCHAR.ZIP", "Regular Uploader", 101, "ok\r\n"},
    {"GAPDESC.ZIP", "Regular Uploader", 102,
     "First line is long enough\r\nab\r\nThird line is never listed\r\n"},
    {"PIPES.ZIP", "Regular Uploader", 103, "Pipe|codes |Rred |Ggreen stay plain\r\n"},
    {"MINUS1.DAT", "Regular Uploader", -1, "FileBytes is minus one\r\n"},
    {"BIGFILE.ZIP", "Regular Uploader", 2000000, "Two million bytes\r\n"},
    {"LONGUPL.ZIP", kLongUploader, 104, "Uploader has thirty characters\r\n"},
    {"CRLF1ST.ZIP", "Regular Uploader", 105, "\r\nNever listed: the first line is empty\r\n"},
    {"LEN0.ZIP", "Regular Uploader", 106, "Never listed: length zero\r\n", -1, kAuto, 0},
    {"LEN1.ZIP", "Regular Uploader", 107, "Never listed: length one\r\n", -1, kAuto, 1},
    {"NULUPL.ZIP", "Null\0Byte"sv, 108, "Uploader holds a NUL byte\r\n"},
    {"A.Z", "Regular Uploader", 1, "One-letter name\r\n"},
    {"OFFSET0.ZIP", "Regular Uploader", 109, {}, -1, 0, 40},
    {"AT300K.ZIP", "Regular Uploader", 110, "Listed: offset is 300000\r\n", 299998},
    {"OVER300K.ZIP", "Regular Uploader", 111, "Never listed: offset over 300000\r\n", 300100},
};

void WriteOddEntry(const OddEntry& odd, AreaFiles& files, SampleText& text_maker) {
  if (odd.place >= 0) files.PadDescriptionsTo(odd.place);
  // The long text comes from the shared text buffer: make it before the record fields.
  std::string_view text = odd.long_text ? text_maker.Description(30, 62, true) : odd.text;
  int32_t offset = odd.offset;
  int32_t length = odd.length == kAuto ? static_cast<int32_t>(text.size()) : odd.length;
  // OFFSET0.ZIP has no text, so nothing is appended and its record keeps offset 0 and length 40.
  // LEN1.ZIP has its text appended and takes the offset from there, but keeps the given length of
  // 1.
  if (!text.empty()) {
    int32_t at = files.AppendDescription(text);
    if (offset == kAuto) offset = at;
  }
  files.WriteEntry(odd.name, odd.uploader, odd.bytes, offset, length);
}

// The files of an area whose .DAT (and .BIN) are there, whatever is odd about them.
void WriteAreaContents(const AwkwardArea& area, AreaFiles& files, SampleText& text) {
  switch (area.kind) {
    case AreaKind::kEntries:
    case AreaKind::kEmpty:
    case AreaKind::kNoBin:
      files.WriteRandomEntries(area.entries, false);
      return;
    case AreaKind::kShort:
    case AreaKind::kPartial:
      files.WriteRandomEntries(area.entries, false);
      // The short file holds these 300 bytes and nothing else. The partial one has one whole
      // record before its piece, which brings the .DAT to 1000 bytes in all.
      files.WritePartialEntry(area.kind == AreaKind::kShort ? 300 : 1000 - kEntrySize);
      return;
    case AreaKind::kPastEnd:
      files.AppendDescription("The only text of this file\r\n");
      // The .BIN holds 28 bytes, so a description at offset 1000 with length 30 lies wholly past
      // its end.
      files.WriteEntry("PASTEND.ZIP", "Regular Uploader", 112, 1000, 30);
      return;
    case AreaKind::kOdd:
      for (const OddEntry& odd : kOddEntries) WriteOddEntry(odd, files, text);
      return;
    case AreaKind::kMissing:
    case AreaKind::kDuplicate:
      return;
  }
}

}  // namespace

int AwkwardAreaCount() { return static_cast<int>(std::size(kAwkwardAreas)); }

// The views in the result point into the constant table and stay valid; the path is a string of
// its own because it may be put together here.
AreaFields AwkwardAreaRecord(int index) {
  const AwkwardArea& area = kAwkwardAreas[index];
  std::string path =
      area.path.empty() ? "C:\\FILES\\" + std::string(area.base) : std::string(area.path);
  return {area.base, path, area.title, area.level, area.type};
}

void WriteAwkwardAreaFiles(int index, const std::string& dir, AreaFiles& files, SampleText& text) {
  const AwkwardArea& area = kAwkwardAreas[index];
  switch (area.kind) {
    // Opening the files here would truncate those the other row with this base has written.
    case AreaKind::kDuplicate:
      return;  // the files are the first area's of that name
    case AreaKind::kMissing:
      // An earlier run into the same directory may have left these files, so not writing them is
      // not enough.
      RemoveIfPresent(AreaFilePath(dir, area.base, ".DAT"));
      RemoveIfPresent(AreaFilePath(dir, area.base, ".BIN"));
      return;
    default:
      files.Open(dir, area.base);
      WriteAreaContents(area, files, text);
      files.Close();
      // The .BIN is written first and then removed, so the records in the .DAT carry ordinary
      // offsets and lengths for a file that is gone.
      if (area.kind == AreaKind::kNoBin) RemoveIfPresent(AreaFilePath(dir, area.base, ".BIN"));
      return;
  }
}

}  // namespace folio::host
