#include "listing/catalogue_description.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/host_files/dos_path.h"

namespace folio {

using line_bytes::kCr;
using line_bytes::kEndOfFile;
using line_bytes::kLf;

DescriptionWriter::DescriptionWriter(TextWriter& out, const DosPaths& paths,
                                     PassedOverFiles& passed_over)
    : out_(out), paths_(paths), passed_over_(passed_over), file_(paths) {}

void DescriptionWriter::SetFile(std::string_view dos_name) {
  dos_name_ = dos_name;
  std::optional<std::string> host = paths_.Resolve(dos_name);
  bin_file_.Name(host ? std::move(*host) : std::string());
}

inline void DescriptionWriter::StoreLineEnd(Cursor& c, uint8_t ch) {
  if (ch == '|') ch = ':';
  // A CR is the one character that no run holds: stored last, it would only be dropped.
  if (ch != kLf && ch != kCr && c.length < kLineWidth) c.Text()[c.length++] = static_cast<char>(ch);
}

// Always inline: called once per line from both readings, with little around the scan.
[[gnu::always_inline]] inline const uint8_t* DescriptionWriter::TakeRun(Cursor& c,
                                                                        const uint8_t* at,
                                                                        const uint8_t* limit) {
  // The LF of a CR LF line end opens the next line's run: dropped before the scan. Most
  // runs hold neither a "|" nor another LF, and the scan's copy is their text.
  const uint8_t* text = at;
  while (text < limit && *text == kLf) ++text;
  const size_t room = kLineWidth - c.length;
  const LineScan run = ScanCopyToLineEnd(text, limit, c.Text() + c.length, room);
  if (run.plain) {
    c.length += std::min(static_cast<size_t>(run.stop - text), room);
  } else {
    AppendFiltered(c, text, run.stop);
  }
  return run.stop;
}

void DescriptionWriter::Write(EntryView entry) {
  const int32_t offset = entry.DescriptionOffset();
  if (offset > kOffsetLimit || bin_file_.empty()) return;
  // Exactly DescriptionLength characters are read (at least one) unless 25 lines fill
  // first, so one read asks for them all. The stored offset is two bytes past where the
  // description's text begins; positions before the start wrap to far past the end, where
  // the file ends at once.
  const int64_t length = entry.DescriptionLength();
  const int64_t wanted = std::max<int64_t>(length, 1);
  const uint64_t position = static_cast<uint32_t>(offset) - 2u;
  if (!file_.OpenAt(bin_file_, position, static_cast<uint64_t>(wanted))) {
    passed_over_.Note(dos_name_, file_.last_error());
    return;
  }
  if (file_.data() != nullptr && file_.size() == static_cast<uint64_t>(wanted)) {
    WriteWhole(file_.data(), length);
  } else {
    WriteInBlocks(wanted, length);
    if (file_.last_error() != 0) passed_over_.Note(dos_name_, file_.last_error());
  }
  file_.Close();
}

void DescriptionWriter::WriteInBlocks(int64_t wanted, int64_t length) {
  cursor_ = Cursor();
  cursor_.writing = true;
  StartLine(cursor_);
  // The end of the file reads as 1Ah, which ends the description and is never stored.
  while (file_.size() > 0 && !TakeBytes(file_.data(), file_.size(), length) &&
         file_.Next(static_cast<uint64_t>(wanted - cursor_.count))) {
  }
  // The line the description ended in, if it is still open.
  if (cursor_.writing && cursor_.length >= kShortestWritten) {
    out_.EndLine(kIndent + cursor_.length);
  }
}

void DescriptionWriter::WriteWhole(const uint8_t* bytes, int64_t length) {
  const uint8_t* at = bytes;
  for (int index = 0; index < kLineCount; ++index) {
    Cursor c;
    c.writing = true;
    StartLine(c);
    // The characters that keep the line going: all up to the CR or 1Ah that ends it, or to
    // the one that the length makes its last, which then ends it as a CR would.
    const uint8_t* const stop = TakeRun(c, at, bytes + std::max<int64_t>(at - bytes, length - 2));
    const bool text_ends = *stop == kEndOfFile;
    if (!text_ends) StoreLineEnd(c, *stop);
    if (c.length < kShortestWritten) return;  // neither this line nor any after it is written
    out_.EndLine(kIndent + c.length);
    at = stop + 1;
    if (text_ends || (at - bytes) + 1 > length) return;
  }
}

inline void DescriptionWriter::StartLine(Cursor& c) {
  c.place = c.writing ? out_.BeginLine(kLineRoom) : scratch_;
  std::memset(c.place, ' ', kIndent + 1);
  c.length = 1;
}

inline void DescriptionWriter::FinishLine(Cursor& c) {
  if (c.writing) {
    if (c.length >= kShortestWritten) {
      out_.EndLine(kIndent + c.length);
    } else {
      c.writing = false;
    }
  }
  c.length = 0;  // no line open
  ++c.index;
}

inline bool DescriptionWriter::TakeLineEnd(Cursor& c, uint8_t ch, int64_t length,
                                           size_t block_left) {
  ++c.count;
  StoreLineEnd(c, ch);
  FinishLine(c);
  if (c.count + 1 > length || c.index >= kLineCount) return true;
  // When the rest of the description lies in this block and can show nothing more (the
  // lines written have ended, or it is too short for a line that is written), it is not
  // looked at: read on, it would end within the block all the same. Most descriptions
  // end so, with the LF of their last line end.
  const int64_t left = length - c.count;
  if (left <= static_cast<int64_t>(block_left) &&
      (!c.writing || left < static_cast<int64_t>(kShortestWritten) - 1)) {
    return true;
  }
  StartLine(c);
  return false;
}

void DescriptionWriter::AppendFiltered(Cursor& c, const uint8_t* from, const uint8_t* end) {
  char* text = c.Text();
  for (; from < end && c.length < kLineWidth; ++from) {
    if (*from != kLf) text[c.length++] = static_cast<char>(*from == '|' ? ':' : *from);
  }
}

inline size_t DescriptionWriter::RunLimit(const Cursor& c, int64_t length, size_t left) {
  return static_cast<size_t>(
      std::clamp<int64_t>(length - 2 - c.count, 0, static_cast<int64_t>(left)));
}

bool DescriptionWriter::TakeBytes(const uint8_t* bytes, size_t size, int64_t length) {
  return bytes == nullptr ? TakeZeros(cursor_, size, length)
                          : TakeBytesAt(cursor_, bytes, size, length);
}

inline bool DescriptionWriter::TakeBytesAt(Cursor& c, const uint8_t* bytes, size_t size,
                                           int64_t length) {
  const uint8_t* const end = bytes + size;
  const uint8_t* at = bytes;
  while (at < end) {
    // The characters that keep the line going: all up to the CR or 1Ah that ends it, or to
    // the one that the length makes its last.
    const uint8_t* limit = at + RunLimit(c, length, static_cast<size_t>(end - at));
    const uint8_t* stop = TakeRun(c, at, limit);
    c.count += stop - at;
    at = stop;
    if (at == end) break;  // the line goes on in the next block

    const uint8_t ch = *at++;
    if (ch == kEndOfFile) return true;  // the end: from here on every read gives 1Ah
    if (TakeLineEnd(c, ch, length, static_cast<size_t>(end - at))) return true;
  }
  return false;
}

bool DescriptionWriter::TakeZeros(Cursor& c, size_t size, int64_t length) {
  while (size > 0) {
    const size_t run = RunLimit(c, length, size);
    c.count += static_cast<int64_t>(run);
    size -= run;
    const size_t taken = std::min(run, kLineWidth - c.length);
    std::memset(c.Text() + c.length, 0, taken);
    c.length += taken;
    if (size == 0) break;  // the line goes on in the next block
    --size;
    if (TakeLineEnd(c, 0, length, size)) return true;
  }
  return false;
}

}  // namespace folio
