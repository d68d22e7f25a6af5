#ifndef FOLIO_LISTING_AREA_SCAN_H_
#define FOLIO_LISTING_AREA_SCAN_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace folio {

class Catalogue;
class DosPaths;
class ProgressView;
class RecordFile;
struct AreaRecord;
struct ListingState;

/// True when `dos_name` can be opened for reading and writing (the file is closed again at
/// once); a file that can be read but not written counts as absent.
bool DataFileExists(const DosPaths& paths, std::string_view dos_name);
/// The same test for a name already resolved to a host path; `error`, when given, gets
/// the system's error when the file cannot be opened.
bool HostDataFileExists(const DosPaths& paths, const std::string& host_path, int* error = nullptr);

/// Whole 582-byte entries in the open `area_data_file` (a trailing partial record does
/// not count); leaves the file at its first record.
int32_t CountEntries(RecordFile& area_data_file);

/// Reads record `index` of DATABASE.CFG (`database`) into `record`; a read that fails or
/// comes up short ends the run with a run-time I/O error naming the file.
void ReadAreaRecord(RecordFile& database, int64_t index, AreaRecord& record);

/// `record`'s base name without trailing blanks: the name of its .DAT and .BIN files.
std::string AreaBaseName(const AreaRecord& record);

/// Walks DATABASE.CFG (`database`, open as 131-byte records) from record state.area_index
/// and writes the block and entries of every area that is a file area ('F'), has a .DAT
/// file that opens for reading and writing, admits state.caller_level, and holds at least
/// one entry. Counts state.areas_done and reports to `progress`. After each DATABASE.CFG
/// record it asks `progress` whether a local key is waiting; if so the scan ends there and
/// the key stays unread. Leaves state.area_index one past the last record read. A record
/// that cannot be read is a run-time I/O error (see ReadAreaRecord).
void ScanAreas(RecordFile& database, Catalogue& catalogue, ProgressView& progress,
               const DosPaths& paths, ListingState& state);

}  // namespace folio

#endif  // FOLIO_LISTING_AREA_SCAN_H_
