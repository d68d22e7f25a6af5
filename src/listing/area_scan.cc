#include "listing/area_scan.h"

#include <algorithm>
#include <optional>

#include "listing/area_record.h"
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

constexpr size_t kTitleFieldWidth = 37;

// The area's full title, padded to the field that the progress screen and line 6 of the
// area block show.
std::string TitleField(const AreaRecord& record) {
  std::string field(record.Title());
  field.resize(kTitleFieldWidth, ' ');
  return field;
}

// One file area's part of the scan: filters 2 and 3, then its block and entries.
void ScanArea(const AreaRecord& record, RecordFile& area_data_file, Catalogue& catalogue,
              ProgressView& progress, const DosPaths& paths, ListingState& state) {
  const std::string dos_name = state.area_data_dir + state.base_name + ".DAT";
  const std::optional<std::string> dat_path = paths.Resolve(dos_name);
  if (!dat_path) return;
  // A .DAT that cannot be opened is passed over like a missing one, and the host's log
  // hears why; so is one that passed the test but fails to open a moment later.
  int error = 0;
  if (!HostDataFileExists(paths, *dat_path, &error)) {
    catalogue.passed_over().Note(dos_name, error);
    return;
  }
  if (state.caller_level < record.AccessLevel()) return;
  if (!area_data_file.OpenHost(*dat_path)) {
    catalogue.passed_over().Note(dos_name, area_data_file.last_error());
    return;
  }
  state.area_entry_count = CountEntries(area_data_file);
  if (state.area_entry_count <= 0) {
    // An empty file is no news; one whose size could not be had is.
    if (area_data_file.last_error() != 0) {
      catalogue.passed_over().Note(dos_name, area_data_file.last_error());
    }
    area_data_file.Close();
    return;
  }
  progress.ShowCurrentArea(TitleField(record), state.area_entry_count);
  catalogue.WriteAreaBlock(record.Title());
  catalogue.WriteAreaEntries(area_data_file, state, progress);
  ++state.areas_done;
  area_data_file.Close();
  progress.UpdateProgress(state.areas_done, state.area_total);
}

}  // namespace

bool HostDataFileExists(const DosPaths& paths, const std::string& host_path, int* error) {
  RecordFile file(paths, FileEntry::kSize);
  if (!file.OpenHost(host_path)) {
    if (error != nullptr) *error = file.last_error();
    return false;
  }
  file.Close();
  return true;
}

bool DataFileExists(const DosPaths& paths, std::string_view dos_name) {
  std::optional<std::string> host = paths.Resolve(dos_name);
  return host && HostDataFileExists(paths, *host);
}

void ReadAreaRecord(RecordFile& database, int64_t index, AreaRecord& record) {
  if (!database.Seek(index) || database.Read(record.bytes.data()) < AreaRecord::kSize) {
    ThrowIoError(database.last_error(), false, database.name());
  }
}

int32_t CountEntries(RecordFile& area_data_file) {
  int64_t count = area_data_file.RecordCount();
  area_data_file.Seek(0);
  return static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
}

std::string AreaBaseName(const AreaRecord& record) {
  return std::string(TrimTrailingBlanks(record.BaseNameField()));
}

void ScanAreas(RecordFile& database, Catalogue& catalogue, ProgressView& progress,
               const DosPaths& paths, ListingState& state) {
  AreaRecord record;
  RecordFile area_data_file(paths, FileEntry::kSize);
  state.areas_done = 0;
  while (true) {
    // The end test below keeps the reads within the file: a read that fails, or comes up
    // short because the file was cut under us, would leave areas out that the statistics
    // count.
    ReadAreaRecord(database, state.area_index, record);
    state.base_name = AreaBaseName(record);

    if (record.Type() == AreaRecord::kFileAreaType) {
      ScanArea(record, area_data_file, catalogue, progress, paths, state);
    }

    ++state.area_index;
    if (database.Eof()) return;
    if (progress.LocalKeyPressed()) return;
  }
}

}  // namespace folio
