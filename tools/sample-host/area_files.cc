/*
 * Writes an area's fixed-size entry records and their description texts into two files that grow
 * in step. Each record is built in the shared buffer entry_; for a random file, the description
 * goes to the .BIN first, because the record needs the offset that this returns. Open() must come
 * before the first write and Close() after the last one, which writes out what is still buffered.
 */
#include "area_files.h"

#include <algorithm>
#include <cstring>

#include "record_writer.h"

namespace folio::host {

std::string AreaFilePath(const std::string& dir, std::string_view base, const char* extension) {
  return dir + "/" + std::string(base) + extension;
}

void AreaFiles::Open(const std::string& dir, std::string_view base) {
  dat_.Open(AreaFilePath(dir, base, ".DAT"));
  bin_.Open(AreaFilePath(dir, base, ".BIN"));
}

void AreaFiles::Close() {
  dat_.Close();
  bin_.Close();
}

void AreaFiles::WriteRandomEntries(int64_t count, bool sprinkle) {
  for (int64_t i = 0; i < count; ++i) {
    BuildRandomEntry(sprinkle);
    dat_.Write(entry_, sizeof(entry_));
    ++entries_written_;
  }
}

// The description still goes to the .BIN whole, and the cut record is not counted. `bytes` must
// not exceed the size of entry_.
void AreaFiles::WritePartialEntry(size_t bytes) {
  BuildRandomEntry(false);
  dat_.Write(entry_, bytes);
}

// The offset is the .BIN position before the text plus 2: a text at byte 0 gets 2, one at byte
// 299998 gets 300000.
int32_t AreaFiles::AppendDescription(std::string_view text) {
  auto offset = static_cast<int32_t>(bin_.Position() + 2);
  bin_.Write(text);
  return offset;
}

// Does nothing when the .BIN is already at `place` or past it. The last filler is cut to fit: from
// byte 0 to 100 it writes 47, 47 and 6 bytes.
void AreaFiles::PadDescriptionsTo(int64_t place) {
  static constexpr std::string_view kFiller = "Filler text, only reached from a wrong offset\r\n";
  while (bin_.Position() < place) {
    auto room = static_cast<size_t>(place - bin_.Position());
    bin_.Write(kFiller.substr(0, std::min(room, kFiller.size())));
  }
}

void AreaFiles::WriteEntry(std::string_view name, std::string_view uploader, int32_t bytes,
                           int32_t offset, int32_t length) {
  std::memset(entry_, 0, sizeof(entry_));
  PutText(entry_, kEntryName, kEntryNameWidth, name);
  PutText(entry_, kEntryUploader, kEntryUploaderWidth, uploader);
  PutInt32(entry_, kEntryBytes, bytes);
  PutInt32(entry_, kEntryDescOffset, offset);
  PutInt32(entry_, kEntryDescLength, length);
  dat_.Write(entry_, sizeof(entry_));
  ++entries_written_;
}

void AreaFiles::BuildRandomEntry(bool sprinkle) {
  std::memset(entry_, 0, sizeof(entry_));
  // Each field goes into the record before the next text is made: they share a buffer.
  PutText(entry_, kEntryName, kEntryNameWidth, text_.FileName());
  PutText(entry_, kEntryUploader, kEntryUploaderWidth, text_.PersonName());
  PutInt32(entry_, kEntryBytes, static_cast<int32_t>(1000 + rng_.Below(3000000)));
  int lines = 1 + static_cast<int>(rng_.Below(5));
  // 64 matches none of the tests below, so without `sprinkle` the record stays ordinary.
  uint32_t odd = sprinkle ? rng_.Below(64) : 64;
  std::string_view text = text_.Description(lines, odd == 2 ? 62 : 44, odd == 2);
  int32_t offset = AppendDescription(text);
  auto length = static_cast<int32_t>(text.size());
  if (odd == 0) {
    std::string_view pipes = "Pipe|in the |Rtext\r\n";
    // Lands right behind the description, so adding its 20 bytes to the length takes it in while
    // the offset stays.
    bin_.Write(pipes);
    length += static_cast<int32_t>(pipes.size());
  } else if (odd == 1) {
    PutText(entry_, kEntryUploader, kEntryUploaderWidth, kLongUploader);
  } else if (odd == 3) {
    PutInt32(entry_, kEntryBytes, -1);
  }
  PutInt32(entry_, kEntryDescOffset, offset);
  PutInt32(entry_, kEntryDescLength, length);
}

}  // namespace folio::host
