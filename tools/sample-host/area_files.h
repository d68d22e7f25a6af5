#ifndef FOLIO_TOOLS_SAMPLE_HOST_AREA_FILES_H_
#define FOLIO_TOOLS_SAMPLE_HOST_AREA_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/host_records.h"
#include "buffered_file.h"
#include "sample_text.h"

namespace folio::host {

/// An uploader's name that fills 30 of the field's 40 characters.
inline constexpr std::string_view kLongUploader = "Maximilian Oberkirchenratsberg";

/// The path of an area's file: `dir`/`base``extension` (".DAT", ".BIN").
std::string AreaFilePath(const std::string& dir, std::string_view base, const char* extension);

/// One file area's two files written side by side: the .DAT of entry records and the .BIN
/// of their descriptions. One area is open at a time; the buffers serve every area.
class AreaFiles {
 public:
  /// Random files and descriptions come from `text` (and `rng`, which it draws on).
  AreaFiles(Rng& rng, SampleText& text) : rng_(rng), text_(text) {}

  /// Creates (or truncates) the area's .DAT and .BIN in `dir`.
  void Open(const std::string& dir, std::string_view base);
  void Close();

  /// `count` entries of random files; with `sprinkle`, now and then an odd one (pipe codes
  /// in the text, a long uploader, a size of -1, full-width lines).
  void WriteRandomEntries(int64_t count, bool sprinkle);
  /// Part of one more random record: `bytes` (fewer than a record), never a whole entry.
  void WritePartialEntry(size_t bytes);

  /// Appends `text` to the .BIN; returns the offset that the reader needs for it.
  int32_t AppendDescription(std::string_view text);
  /// Fills the .BIN up to byte `place` with text that only a wrong offset reaches.
  void PadDescriptionsTo(int64_t place);
  /// One entry record with the fields given as they are.
  void WriteEntry(std::string_view name, std::string_view uploader, int32_t bytes, int32_t offset,
                  int32_t length);

  /// Whole entry records written in every area so far.
  int64_t EntriesWritten() const { return entries_written_; }

 private:
  // Fills entry_ with a random file and its description; the .BIN grows, the .DAT not.
  void BuildRandomEntry(bool sprinkle);

  Rng& rng_;
  SampleText& text_;
  BufferedFile dat_, bin_;
  uint8_t entry_[kEntrySize] = {};
  int64_t entries_written_ = 0;
};

}  // namespace folio::host

#endif  // FOLIO_TOOLS_SAMPLE_HOST_AREA_FILES_H_
