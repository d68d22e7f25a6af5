#include "listing/statistics.h"

#include <optional>
#include <string>

#include "base/host_records.h"
#include "listing/area_record.h"
#include "listing/area_scan.h"
#include "listing/catalogue.h"
#include "listing/file_entry.h"
#include "listing/line_buffer.h"
#include "listing/listing_state.h"
#include "listing/progress_view.h"
#include "platform/host_files/dos_path.h"
#include "platform/host_files/record_file.h"
#include "platform/runtime/program_end.h"

namespace folio {
namespace {

// The pre-pass only counts areas whose path is absolute on a drive: "X:" and at least
// two more characters.
bool HasDrivePath(const AreaRecord& record) {
  std::string_view path = record.Path();
  return path[1] == ':' && TrimTrailingBlanks(path).size() >= 4;
}

}  // namespace

bool SumAreaEntries(RecordFile& area_data_file, ListingState& state) {
  FileEntry entry;  // where a record that is not in the file's block is read
  state.area_byte_total = 0;
  state.area_entry_count = 0;
  area_data_file.Seek(0);
  // The end of the file, taken once: asking the file at every entry costs a system call.
  const int64_t records = area_data_file.RecordCount();
  if (area_data_file.last_error() != 0) return false;
  int32_t index = 0;
  do {
    area_data_file.Seek(index);
    // Only the size is wanted here: the record is looked at where the file's block has it.
    size_t got;
    const uint8_t* record = area_data_file.ReadInPlace(entry.bytes.data(), got);
    if (got < FileEntry::kSize) return false;
    const int32_t file_bytes = host::Int32At(record, host::kEntryBytes);
    state.area_byte_total += file_bytes;
    state.grand_total_bytes += file_bytes;
    ++index;
  } while (index < records);
  state.area_entry_count = index;
  area_data_file.Seek(0);
  return true;
}

void GatherStatistics(RecordFile& database, Catalogue& catalogue, ProgressView& progress,
                      const DosPaths& paths, ListingState& state) {
  state.area_total = 0;
  progress.ShowWaitingMessage();
  catalogue.WriteStatisticsHeading();

  AreaRecord record;
  RecordFile area_data_file(paths, FileEntry::kSize);
  int64_t index = 0;
  do {
    ReadAreaRecord(database, index, record);
    state.base_name = AreaBaseName(record);
    if (HasDrivePath(record)) {
      const std::string dos_name = state.area_data_dir + state.base_name + ".DAT";
      std::optional<std::string> host = paths.Resolve(dos_name);
      int error = 0;
      const bool readable = host && HostDataFileExists(paths, *host, &error);
      // The scan passes such an area over too; the host's log hears of it either way.
      if (host && !readable) catalogue.passed_over().Note(dos_name, error);
      if (readable && state.caller_level >= record.AccessLevel()) {
        if (!area_data_file.OpenHost(*host)) {
          ThrowIoError(area_data_file.last_error(), false, dos_name);
        }
        if (!SumAreaEntries(area_data_file, state)) {
          catalogue.passed_over().Note(dos_name, area_data_file.last_error());
        }
        if (state.area_entry_count > 0) {
          ++state.area_total;
          state.grand_total_files += state.area_entry_count;
          catalogue.WriteStatisticsLine(record.Title(), state.area_entry_count,
                                        state.area_byte_total);
        }
        if (!area_data_file.Close()) ThrowIoError(area_data_file.last_error(), false, dos_name);
      }
    }
    ++index;
  } while (!database.Eof());

  const std::string database_name = database.name();
  if (!database.Close() || !database.Open(kAreaDatabaseName)) {
    ThrowIoError(database.last_error(), false, database_name);
  }
}

}  // namespace folio
