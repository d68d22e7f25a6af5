/*
 * Works out from a host's files what its catalogue must contain for a caller of a given level.
 * ExpectCatalogue takes the areas from DATABASE.CFG in file order, reads each visible area's .DAT
 * records, and builds statistics lines and, for listed areas, entry lines with descriptions cut
 * from the .BIN file. Totals build up along the way, and the trailer comes from ZIP.TXT. Records
 * are read as fixed-width bytes, and the padding helpers give the columns that CheckCatalogue
 * later slices by position.
 */
#include "host_model.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace folio::catalogue_test {
namespace {

namespace fs = std::filesystem;

// Record lengths in bytes, for DATABASE.CFG and the .DAT files respectively; the field offsets in
// the two readers count from the start of a record.
constexpr size_t kAreaSize = 131;
constexpr size_t kEntrySize = 582;

// Low byte first. The casts to uint8_t stop a negative char from spreading its sign into the high
// byte: FB FF gives 0xFFFB, which is -5.
int16_t Int16At(std::string_view record, size_t at) {
  return static_cast<int16_t>(static_cast<uint8_t>(record[at]) |
                              static_cast<uint8_t>(record[at + 1]) << 8);
}

// The value is gathered unsigned so that shifting the top byte cannot overflow, and only the
// result is made signed.
int32_t Int32At(std::string_view record, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(record[at + i])} << 8 * i;
  return static_cast<int32_t>(value);
}

std::string TrimBoth(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return TrimRight(text.substr(first));
}

// A missing file gives no lines at all, while an existing one gives at least two: the single space
// and one line of text, even if that is empty.
std::vector<std::string> Trailer(const fs::path& zip_txt) {
  if (!fs::is_regular_file(zip_txt)) return {};
  std::string text = ReadAll(zip_txt);
  text = text.substr(0, text.find('\x1A'));
  std::vector<std::string> lines = {" "};
  size_t start = 0;
  for (;;) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      // Text after the last CR LF forms a line of its own, but a file that ends in CR LF gets no
      // empty line added.
      if (start < text.size() || lines.size() == 1) lines.push_back(text.substr(start, 255));
      break;
    }
    lines.push_back(text.substr(start, std::min<size_t>(end - start, 255)));
    start = end + 2;
  }
  return lines;
}

std::string EntryLine(int number, const EntryRow& entry) {
  return PadRight(std::to_string(number), 5) + " " + PadRight(TrimRight(entry.name), 12) +
         PadLeft(std::to_string(entry.bytes), 15) + " " + PadRight(TrimRight(entry.uploader), 25);
}

}  // namespace

// Binary mode keeps CR, LF and 1Ah bytes as they are. A file that cannot be opened throws, so
// callers for which absence is normal test for the file first.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<AreaRow> ReadDatabase(const fs::path& file) {
  std::string bytes = ReadAll(file);
  std::vector<AreaRow> rows;
  // The bound leaves out a partial record at the end of the file.
  for (size_t at = 0; at + kAreaSize <= bytes.size(); at += kAreaSize) {
    std::string_view record(bytes.data() + at, kAreaSize);
    AreaRow row;
    row.base = TrimRight(record.substr(0, 8));
    // Path and title keep their full 32 characters: ExpectCatalogue indexes the path directly and
    // lists the title with its leading spaces.
    row.path = std::string(record.substr(8, 32));
    row.title = std::string(record.substr(40, 32));
    row.level = Int16At(record, 77);
    row.type = static_cast<uint8_t>(record[103]);
    rows.push_back(row);
  }
  return rows;
}

// A missing file and one shorter than a record both give no rows, which makes ExpectCatalogue skip
// the area.
std::vector<EntryRow> ReadEntries(const fs::path& file) {
  std::vector<EntryRow> rows;
  if (!fs::is_regular_file(file)) return rows;
  std::string bytes = ReadAll(file);
  for (size_t at = 0; at + kEntrySize <= bytes.size(); at += kEntrySize) {
    std::string_view record(bytes.data() + at, kEntrySize);
    EntryRow row;
    row.uploader = std::string(record.substr(8, 40));
    row.bytes = Int32At(record, 378);
    row.name = std::string(record.substr(382, 12));
    row.offset = Int32At(record, 478);
    row.length = Int32At(record, 482);
    rows.push_back(row);
  }
  return rows;
}

// Here k counts from 1 and each path fills 40 bytes, so path 8 starts at byte 280. A file that
// ends before that offset makes substr throw.
std::string SysPath(const fs::path& host, int k) {
  std::string record = ReadAll(host / "SYSPATHS.CFG");
  return TrimRight(std::string_view(record).substr(static_cast<size_t>(k - 1) * 40, 40));
}

fs::path OnHost(const fs::path& host, std::string_view dos_path) {
  std::string rest(dos_path);
  if (rest.size() >= 2 && (rest[0] == 'C' || rest[0] == 'c') && rest[1] == ':') rest.erase(0, 2);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  // Leading slashes must go, because joining an absolute path to host would discard host.
  // "C:\DATA" becomes "DATA" below host.
  rest.erase(0, rest.find_first_not_of('/'));
  return host / rest;
}

std::string TrimRight(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? "" : text.substr(0, end + 1));
}

// Longer text is cut to width, so the columns after it never shift.
std::string PadRight(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// Text that is too long keeps its left end: 12345 in a width of 4 becomes 1234.
std::string PadLeft(std::string_view text, size_t width) {
  if (text.size() >= width) return std::string(text.substr(0, width));
  return std::string(width - text.size(), ' ') + std::string(text);
}

std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n);
  // The step is 4 because each inserted comma lengthens the string by one: 1234567 becomes
  // 1234,567 at k = 3 and 1,234,567 at k = 7.
  for (size_t k = 3; k < digits.size(); k += 4) digits.insert(digits.size() - k, ",");
  return digits;
}

// Rebuilds an entry's description from at most 25 lines of 45 characters, each starting with a
// space that counts towards the 45. For "HELL", CR, LF and a length of 6, the CR closes " HELL",
// the LF adds nothing to the second line, and one indented line is returned.
std::vector<std::string> DescriptionLines(std::string_view bin, bool bin_present,
                                          const EntryRow& entry) {
  std::vector<std::string> written;
  // No file, a start beyond byte 300,000 or before the file's first byte: no description.
  if (!bin_present || entry.offset > 300'000 || entry.offset < 2) return written;
  std::vector<std::string> lines(25, " ");
  // An offset of 2 stands for the first byte of the file.
  int64_t position = int64_t{entry.offset} - 2;
  int64_t count = 0;
  size_t line = 0;
  for (;;) {
    // Reading past the end yields 1Ah, which is never stored, so the count still runs up to the
    // entry's length.
    char ch =
        position < static_cast<int64_t>(bin.size()) ? bin[static_cast<size_t>(position)] : '\x1A';
    ++position;
    ++count;
    if (ch == '|') ch = ':';
    if (ch != '\n' && ch != '\x1A' && lines[line].size() < 45) lines[line] += ch;
    // A line ends at a CR, or once count reaches length - 1; until then reading goes on, even when
    // the line is full and further characters are dropped.
    if (ch != '\r' && count <= int64_t{entry.length} - 2) continue;
    // The CR was stored only if the line had room for it. The leading space keeps the line from
    // being empty, so back() is valid.
    if (lines[line].back() == '\r') lines[line].pop_back();
    if (++line >= 25 || count + 1 > entry.length) break;
  }
  for (const std::string& text : lines) {
    // The first line with fewer than three characters after its space ends the description, even
    // if longer lines follow.
    if (text.size() < 4) break;
    written.push_back(std::string(33, ' ') + text);
  }
  return written;
}

Expected ExpectCatalogue(const fs::path& host, int16_t level) {
  Expected expected;
  fs::path area_dir = OnHost(host, SysPath(host, 8));
  for (const AreaRow& area : ReadDatabase(host / "DATABASE.CFG")) {
    fs::path dat = area_dir / (area.base + ".DAT");
    if (!fs::is_regular_file(dat) || level < area.level) continue;
    std::vector<EntryRow> entries = ReadEntries(dat);
    if (entries.empty()) continue;
    std::string path = TrimRight(area.path);
    // This decides only whether the area is counted. An area with a path of three characters stays
    // out of the statistics and totals but can still be listed below.
    if (area.path[1] == ':' && path.size() >= 4) {
      int64_t bytes = 0;
      for (const EntryRow& entry : entries) bytes += entry.bytes;
      expected.total_files += static_cast<int64_t>(entries.size());
      expected.total_bytes += bytes;
      std::string count = "\xFA [" + PadLeft(std::to_string(entries.size()), 4) + "] ";
      expected.statistics.push_back(PadRight(TrimBoth(area.title), 40) + PadRight(count, 16) +
                                    PadLeft(Grouped(bytes), 15));
    }
    // The reverse case: an area of another type, lower-case f included, has been counted but is
    // not listed.
    if (area.type != 'F') continue;
    fs::path bin_file = area_dir / (area.base + ".BIN");
    bool bin_present = fs::is_regular_file(bin_file);
    std::string bin = bin_present ? ReadAll(bin_file) : "";
    Expected::Area listed{area.title, {}, static_cast<int>(entries.size())};
    for (size_t i = 0; i < entries.size(); ++i) {
      listed.lines.push_back(EntryLine(static_cast<int>(i + 1), entries[i]));
      for (std::string& text : DescriptionLines(bin, bin_present, entries[i])) {
        listed.lines.push_back(std::move(text));
      }
    }
    expected.areas.push_back(std::move(listed));
  }
  // The widths 8 + 29 + 10 + 24 give 71, the same as a statistics line of 40 + 16 + 15.
  expected.totals = " Totals:" + std::string(29, ' ') + PadLeft(Grouped(expected.total_files), 10) +
                    PadLeft(Grouped(expected.total_bytes), 24);
  expected.trailer = Trailer(OnHost(host, SysPath(host, 1)) / "ZIP.TXT");
  return expected;
}

}  // namespace folio::catalogue_test
