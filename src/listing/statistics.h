#ifndef FOLIO_LISTING_STATISTICS_H_
#define FOLIO_LISTING_STATISTICS_H_

namespace folio {

class Catalogue;
class DosPaths;
class ProgressView;
class RecordFile;
struct ListingState;

/// The pre-pass over DATABASE.CFG (`database`, open as 131-byte records). Shows the
/// waiting message, writes the statistics section, and sets state.area_total and the
/// grand totals from every area whose path starts with a drive letter and colon and holds
/// at least four characters, whose .DAT opens for reading and writing, that admits
/// state.caller_level and that holds at least one entry; the area type is not tested.
/// At the end `database` is closed and opened again, standing at its first record.
///
/// A DATABASE.CFG record that cannot be read whole (a file without any whole record fails
/// at once), a .DAT that passed the test but fails to open or close, or a failed reopen of
/// DATABASE.CFG ends the run with a run-time I/O error.
void GatherStatistics(RecordFile& database, Catalogue& catalogue, ProgressView& progress,
                      const DosPaths& paths, ListingState& state);

/// Sums the open `area_data_file`: sets state.area_entry_count (whole records read) and
/// state.area_byte_total and adds to state.grand_total_bytes. Leaves the file open at its
/// first record. False when the file's size could not be had or a read came up short (the
/// area then counts no entries), so that the caller can report it.
bool SumAreaEntries(RecordFile& area_data_file, ListingState& state);

}  // namespace folio

#endif  // FOLIO_LISTING_STATISTICS_H_
