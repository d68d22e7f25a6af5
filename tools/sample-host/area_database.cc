/*
 * Writes DATABASE.CFG, one fixed-size record per file area, together with the files of each area.
 * Entry counts are shared out first; then one loop writes the ordinary and the awkward area of
 * each number in turn until both kinds run out. The random generator is shared by these steps, so
 * reordering them changes the data produced.
 */
#include "area_database.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "area_files.h"
#include "awkward_areas.h"
#include "buffered_file.h"
#include "record_writer.h"

namespace folio::host {
namespace {

// Zero fills three of the five slots, so an even pick gives level 0 to about three areas in five.
constexpr int16_t kOrdinaryLevels[] = {0, 0, 0, 5, 10};

class DatabaseWriter {
 public:
  DatabaseWriter(const HostOptions& options, Rng& rng, SampleText& text, HostSummary& summary)
      : options_(options),
        rng_(rng),
        text_(text),
        summary_(summary),
        areas_dir_(options.out + "/" + kAreasDir),
        files_(rng, text) {}

  void Run() {
    std::vector<int64_t> counts = SpreadEntries();
    int awkward = options_.awkward ? AwkwardAreaCount() : 0;
    db_.Open(options_.out + "/DATABASE.CFG");
    for (int i = 0; i < std::max(options_.areas, awkward); ++i) {
      if (i < options_.areas) WriteOrdinaryArea(i, counts[static_cast<size_t>(i)]);
      if (i < awkward) WriteAwkwardArea(i);
    }
    if (options_.awkward) {
      // A trailing partial record, which a reader must never take for an area.
      uint8_t record[kAreaSize] = {};
      PutText(record, kAreaBaseName, kAreaBaseNameWidth, "TRAILER");
      // Must come after the last full record: earlier, these 50 bytes would shift all records
      // behind them.
      db_.Write(record, 50);
    }
    db_.Close();
    summary_.entries = files_.EntriesWritten();
  }

 private:
  // Entries per ordinary area: in proportion to a random weight of 1 to 4 each.
  std::vector<int64_t> SpreadEntries() {
    std::vector<int64_t> counts(static_cast<size_t>(options_.areas), 0);
    // Without this return the weight sum below would be zero and divide the entries.
    if (options_.areas == 0) return counts;
    int64_t weight_sum = 0;
    for (int64_t& c : counts) weight_sum += c = 1 + rng_.Below(4);
    int64_t given = 0;
    // Each share is entries * c / weight_sum rounded down, split in two so that the full product
    // cannot overflow. Ten entries over weights 1, 2 and 4 give 1, 2 and 5.
    for (int64_t& c : counts)
      given += c =
          options_.entries / weight_sum * c + options_.entries % weight_sum * c / weight_sum;
    // Rounding leaves fewer entries over than there are areas; the first areas take one each, so
    // 1, 2, 5 becomes 2, 3, 5.
    for (size_t i = 0; given < options_.entries; i = (i + 1) % counts.size(), ++given) {
      ++counts[i];
    }
    return counts;
  }

  void WriteAreaRecord(const AreaFields& area) {
    // Zeroed first, so bytes that no field sets reach the file as 0.
    uint8_t record[kAreaSize] = {};
    PutText(record, kAreaBaseName, kAreaBaseNameWidth, area.base);
    PutText(record, kAreaPath, kAreaPathWidth, area.path);
    PutText(record, kAreaTitle, kAreaTitleWidth, area.title);
    PutInt16(record, kAreaLevel, area.level);
    record[kAreaType] = static_cast<uint8_t>(area.type);
    db_.Write(record, sizeof(record));
    ++summary_.areas;
  }

  void WriteOrdinaryArea(int index, int64_t count) {
    char base[16];
    char path[32];
    std::snprintf(base, sizeof(base), "AREA%04d", index + 1);
    std::snprintf(path, sizeof(path), "C:\\FILES\\AREA%04d", index + 1);
    int16_t level = kOrdinaryLevels[rng_.Below(std::size(kOrdinaryLevels))];
    WriteAreaRecord({base, path, text_.AreaTitle(index), level, 'F'});
    files_.Open(areas_dir_, base);
    files_.WriteRandomEntries(count, options_.awkward);
    files_.Close();
  }

  void WriteAwkwardArea(int index) {
    WriteAreaRecord(AwkwardAreaRecord(index));
    WriteAwkwardAreaFiles(index, areas_dir_, files_, text_);
  }

  const HostOptions& options_;
  Rng& rng_;
  SampleText& text_;
  HostSummary& summary_;
  std::string areas_dir_;
  BufferedFile db_;
  AreaFiles files_;
};

}  // namespace

void WriteAreaDatabase(const HostOptions& options, Rng& rng, SampleText& text,
                       HostSummary& summary) {
  DatabaseWriter(options, rng, text, summary).Run();
}

}  // namespace folio::host
