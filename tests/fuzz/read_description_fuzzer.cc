// WriteDescription on a fuzzed <base>.BIN with a fuzzed DescriptionOffset and
// DescriptionLength (the input's first eight bytes; the rest is the file). Each line written
// is 33 blanks, a blank and at most 44 characters, none of them "|", LF, CR or 1Ah; and the
// lines equal those of a plain model of the description rules over the bytes in memory,
// which checks the buffered reader's seeking and refilling.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "listing/catalogue.h"
#include "platform/host_files/text_writer.h"

using folio::Catalogue;
using folio::fuzz::Check;

namespace {

using Lines = std::array<std::string, Catalogue::kDescriptionLineCount>;

// The description of `length` bytes two bytes before `offset` of `file`, as DOS text
// reading sees it: the file ends at its end or at its first 1Ah after the start.
Lines ModelDescription(std::string_view file, int32_t offset, int32_t length) {
  Lines lines;
  lines.fill(" ");
  if (offset > Catalogue::kDescriptionOffsetLimit) return lines;
  const uint64_t start = static_cast<uint32_t>(offset) - 2u;
  const uint64_t end =
      start >= file.size() ? start : std::min<uint64_t>(file.size(), file.find('\x1A', start));
  uint64_t position = start;
  int64_t count = 0;
  for (size_t line = 0; line < lines.size(); ++line) {
    char ch;
    do {
      ch = position < end ? file[position++] : '\x1A';
      ++count;
      // Past the end every read gives 1Ah, which is never stored: skip to the last read.
      if (position >= end && ch == '\x1A' && count < int64_t{length} - 1)
        count = int64_t{length} - 1;
      if (ch == '|') ch = ':';
      if (ch != '\n' && ch != '\x1A' && lines[line].size() < 45) lines[line] += ch;
    } while (ch != '\r' && count <= int64_t{length} - 2);
    if (lines[line].back() == '\r') lines[line].pop_back();
    if (count + 1 > length) break;
  }
  return lines;
}

// The lines the catalogue shows of `lines`: up to the first with fewer than three
// characters after its blank, each after 33 blanks.
std::vector<std::string> Written(const Lines& lines) {
  std::vector<std::string> written;
  for (const std::string& line : lines) {
    if (line.size() < 4) break;
    written.push_back(std::string(33, ' ') + line);
  }
  return written;
}

// The CR LF lines of `text`.
std::vector<std::string> CrLfLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find("\r\n");
    Check(end != std::string_view::npos, "catalogue text after its last CR LF");
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  folio::fuzz::InputReader input(data, size);
  const int32_t offset = static_cast<int32_t>(input.Uint32());
  const int32_t length = static_cast<int32_t>(input.Uint32());
  const std::string_view file = input.Rest();
  folio::fuzz::FuzzHost& host = folio::fuzz::FuzzHost::Get();
  host.Put("AREAS/DESC.BIN", file);
  folio::TextWriter out(host.paths());
  out.Create("MASTER.1");
  Catalogue catalogue(out, host.paths());
  catalogue.SetDescriptionFile("C:\\AREAS\\DESC.BIN");
  folio::FileEntry entry;
  for (int i = 0; i < 4; ++i)
    entry.bytes[478 + i] = static_cast<uint8_t>(uint32_t(offset) >> (8 * i));
  for (int i = 0; i < 4; ++i)
    entry.bytes[482 + i] = static_cast<uint8_t>(uint32_t(length) >> (8 * i));
  catalogue.WriteDescription(entry);
  out.Close();
  const std::vector<std::string> lines = CrLfLines(host.Read("MASTER.1"));
  for (const std::string& line : lines) {
    Check(line.size() >= 37 && line.size() <= 78 && line.find_first_not_of(' ') >= 34,
          "line not 33 blanks, a blank and 3 to 44 more");
    Check(line.find_first_of("|\n\r\x1A") == std::string::npos, "line holds | LF CR or 1Ah");
  }
  Check(lines == Written(ModelDescription(file, offset, length)), "lines differ from the model");
  return 0;
}
