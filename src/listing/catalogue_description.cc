#include "listing/catalogue_description.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/dos_path.h"

namespace folio {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kEndOfFile = 0x1A;

}  // namespace

DescriptionWriter::DescriptionWriter(TextWriter& out, const DosPaths& paths)
    : out_(out), paths_(paths), file_(paths) {}

void DescriptionWriter::SetFile(std::string_view dos_name) {
  std::optional<std::string> host = paths_.Resolve(dos_name);
  host_path_ = host ? std::move(*host) : std::string();
}

void DescriptionWriter::Write(EntryView entry) {
  const int32_t offset = entry.DescriptionOffset();
  if (offset > kOffsetLimit || host_path_.empty()) return;
  // Exactly DescriptionLength characters are read (at least one) unless 25 lines fill
  // first, so one read asks for them all. The stored offset is two bytes past where the
  // description's text begins; positions before the start wrap to far past the end, where
  // the file ends at once.
  const int64_t length = entry.DescriptionLength();
  const int64_t wanted = std::max<int64_t>(length, 1);
  const uint64_t position = static_cast<uint32_t>(offset) - 2u;
  if (!file_.OpenAt(host_path_, position, static_cast<uint64_t>(wanted))) return;
  count_ = 0;
  line_index_ = 0;
  writing_ = true;
  StartLine();
  // The end of the file reads as 1Ah, which ends the description and is never stored.
  while (file_.size() > 0 && !TakeBytes(file_.data(), file_.size(), length) &&
         file_.Next(static_cast<uint64_t>(wanted - count_))) {
  }
  // The line the description ended in, unless 25 lines were complete.
  if (writing_ && line_index_ < kLineCount && length_ >= kShortestWritten) {
    out_.EndLine(kIndent + length_);
  }
  file_.Close();
}

inline void DescriptionWriter::StartLine() {
  line_ = writing_ ? out_.BeginLine(kLineRoom) : scratch_;
  std::memset(line_, ' ', kIndent + 1);
  length_ = 1;
}

inline void DescriptionWriter::FinishLine() {
  if (writing_) {
    if (length_ >= kShortestWritten) {
      out_.EndLine(kIndent + length_);
    } else {
      writing_ = false;
    }
  }
  ++line_index_;
  if (line_index_ < kLineCount) StartLine();
}

inline bool DescriptionWriter::TakeLineEnd(uint8_t ch, int64_t length) {
  ++count_;
  if (ch == '|') ch = ':';
  // A CR is the one character that no run holds: stored last, it would only be dropped.
  if (ch != kLf && ch != kCr && length_ < kLineWidth) Text()[length_++] = static_cast<char>(ch);
  FinishLine();
  return count_ + 1 > length || line_index_ >= kLineCount;
}

void DescriptionWriter::AppendFiltered(const uint8_t* from, const uint8_t* end) {
  char* text = Text();
  for (; from < end && length_ < kLineWidth; ++from) {
    if (*from != kLf) text[length_++] = static_cast<char>(*from == '|' ? ':' : *from);
  }
}

inline size_t DescriptionWriter::RunLimit(int64_t length, size_t left) const {
  return static_cast<size_t>(
      std::clamp<int64_t>(length - 2 - count_, 0, static_cast<int64_t>(left)));
}

bool DescriptionWriter::TakeBytes(const uint8_t* bytes, size_t size, int64_t length) {
  if (bytes == nullptr) return TakeZeros(size, length);
  const uint8_t* const end = bytes + size;
  const uint8_t* at = bytes;
  while (at < end) {
    // The characters that keep the line going: all up to the CR or 1Ah that ends it, or to
    // the one that the length makes its last.
    const uint8_t* limit = at + RunLimit(length, static_cast<size_t>(end - at));
    // The LF of a CR LF line end opens the next line's run: dropped before the scan. Most
    // runs hold neither a "|" nor another LF, and the scan's copy is their text.
    const uint8_t* text = at;
    while (text < limit && *text == kLf) ++text;
    const size_t room = kLineWidth - length_;
    const LineScan run = ScanCopyToLineEnd(text, limit, Text() + length_, room);
    count_ += run.stop - at;
    if (run.plain) {
      length_ += std::min(static_cast<size_t>(run.stop - text), room);
    } else {
      AppendFiltered(text, run.stop);
    }
    at = run.stop;
    if (at == end) break;  // the line goes on in the next block

    const uint8_t ch = *at++;
    if (ch == kEndOfFile) return true;  // the end: from here on every read gives 1Ah
    if (TakeLineEnd(ch, length)) return true;
  }
  return false;
}

bool DescriptionWriter::TakeZeros(size_t size, int64_t length) {
  while (size > 0) {
    const size_t run = RunLimit(length, size);
    count_ += static_cast<int64_t>(run);
    size -= run;
    const size_t taken = std::min(run, kLineWidth - length_);
    std::memset(Text() + length_, 0, taken);
    length_ += taken;
    if (size == 0) break;  // the line goes on in the next block
    --size;
    if (TakeLineEnd(0, length)) return true;
  }
  return false;
}

}  // namespace folio
