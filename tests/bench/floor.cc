// bench-floor: the input and output that building the catalogue of a host needs, and
// nothing else: no formatting, no screen, no link. The benchmark compares the door against
// it, so it reads and writes through the door's own file classes with the same open, seek,
// read and close calls:
//
//   - the statistics pre-pass: every DATABASE.CFG record; for each area with a drive path,
//     an existing .DAT and a low enough level, every 582-byte record of its .DAT;
//   - the scan: every DATABASE.CFG record again; for each file area with an existing .DAT
//     and a low enough level, every record of its .DAT and, per entry, an open, seek, read
//     of DescriptionLength bytes and close of the area's .BIN;
//   - the catalogue: as many bytes as the door's catalogue holds, through the buffered
//     text writer, written while the scan reads as the door writes its lines.
//
// Usage: bench-floor [CATALOGUE_BYTES [USER_NUMBER]], run in the host's main directory
// with DOS_DRIVE_C set as for the door. Without CATALOGUE_BYTES (or with 0) it writes an
// estimate: the entry lines, the description lines read and the area blocks. It writes
// FLOOR.1, never the door's MASTER.1, and prints what it read and wrote.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "listing/area_record.h"
#include "listing/area_scan.h"
#include "listing/catalogue.h"
#include "listing/file_entry.h"
#include "listing/line_buffer.h"
#include "listing/listing_state.h"
#include "listing/statistics.h"
#include "platform/dos_path.h"
#include "platform/program_end.h"
#include "platform/record_file.h"
#include "platform/text_file.h"

namespace folio {
namespace {

constexpr size_t kSysPathsRecordSize = 360;
constexpr size_t kSysPathWidth = 40;
constexpr size_t kUserRecordSize = 1048;
constexpr size_t kUserLevelOffset = 373;
// Bytes of one entry line, of one area block (ten lines) and added to a description line
// (its indent and CR LF, less the CR read), for the estimate only.
constexpr int64_t kEntryLineBytes = 59 + 2;
constexpr int64_t kAreaBlockBytes = 8 * 81 + 2 * 2;
constexpr int64_t kDescriptionLineExtra = 33 + 1;

struct Counts {
  int64_t prepass_areas = 0;
  int64_t prepass_records = 0;
  int64_t scan_areas = 0;
  int64_t scan_records = 0;
  int64_t description_opens = 0;
  int64_t description_bytes = 0;
};

void Die(const std::string& message) {
  std::fprintf(stderr, "bench-floor: %s\n", message.c_str());
  throw ProgramEnd(2);
}

std::string ReadSysPath(const DosPaths& paths, int k) {
  uint8_t record[kSysPathsRecordSize];
  RecordFile file(paths, kSysPathsRecordSize);
  if (!file.Open("SYSPATHS.CFG") || file.Read(record) != kSysPathsRecordSize) {
    Die("cannot read SYSPATHS.CFG");
  }
  file.Close();
  std::string_view path(reinterpret_cast<const char*>(record) + (k - 1) * kSysPathWidth,
                        kSysPathWidth);
  return std::string(TrimTrailingBlanks(path));
}

int16_t ReadCallerLevel(const DosPaths& paths, int64_t user_index) {
  uint8_t record[kUserRecordSize];
  RecordFile file(paths, kUserRecordSize);
  if (!file.Open(ReadSysPath(paths, 3) + "\\USERFILE.DAT") || !file.Seek(user_index) ||
      file.Read(record) != kUserRecordSize) {
    Die("cannot read the caller's record of USERFILE.DAT");
  }
  file.Close();
  return static_cast<int16_t>(record[kUserLevelOffset] | (record[kUserLevelOffset + 1] << 8));
}

bool ReadAreaRecord(RecordFile& database, int64_t index, AreaRecord& record) {
  return database.Seek(index) && database.Read(record.bytes.data()) == AreaRecord::kSize;
}

// The pre-pass: the same filters and the same record reads as the door's.
void PrePass(RecordFile& database, const DosPaths& paths, ListingState& state, Counts& counts) {
  AreaRecord record;
  RecordFile dat(paths, FileEntry::kSize);
  int64_t index = 0;
  do {
    if (!ReadAreaRecord(database, index, record)) Die("cannot read DATABASE.CFG");
    state.base_name = AreaBaseName(record);
    std::string_view path = record.Path();
    if (path[1] == ':' && TrimTrailingBlanks(path).size() >= 4) {
      std::optional<std::string> host =
          paths.Resolve(state.area_data_dir + state.base_name + ".DAT");
      if (host && HostDataFileExists(paths, *host) && state.caller_level >= record.AccessLevel()) {
        if (!dat.OpenHost(*host)) Die("cannot open " + *host);
        SumAreaEntries(dat, state);
        ++counts.prepass_areas;
        counts.prepass_records += state.area_entry_count;
        dat.Close();
      }
    }
    ++index;
  } while (!database.Eof());
  database.Close();
  if (!database.Open(kAreaDatabaseName)) Die("cannot reopen DATABASE.CFG");
}

// The catalogue's bytes, written while the scan reads, as the door writes its lines: with a
// known size, spread over the entries in proportion (the pre-pass gives their number);
// without, each entry's estimated lines as it is read.
class CatalogueBytes {
 public:
  CatalogueBytes(const DosPaths& paths, int64_t target, int64_t expected_entries)
      : out_(paths), target_(target), expected_entries_(expected_entries) {
    std::memset(chunk_, 'x', sizeof(chunk_));
    out_.Create("FLOOR.1");
  }

  void AreaStarted() {
    if (target_ == 0) Write(kAreaBlockBytes);
  }
  void EntryDone(int64_t description_bytes, int64_t description_line_ends) {
    ++entries_;
    if (target_ == 0) {
      Write(kEntryLineBytes + description_bytes + description_line_ends * kDescriptionLineExtra);
    } else if (entries_ <= expected_entries_) {
      Write(target_ * entries_ / expected_entries_ - written_);
    }
  }
  /// Writes what is still missing of a known size and closes; returns the bytes written.
  int64_t Finish() {
    if (target_ > written_) Write(target_ - written_);
    out_.Close();
    return written_;
  }

 private:
  void Write(int64_t bytes) {
    written_ += bytes;
    while (bytes > 0) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(bytes, sizeof(chunk_)));
      out_.Write(std::string_view(chunk_, n));
      bytes -= static_cast<int64_t>(n);
    }
  }

  TextWriter out_;
  int64_t target_;
  int64_t expected_entries_;
  int64_t entries_ = 0;
  int64_t written_ = 0;
  char chunk_[4096];
};

// One entry's description: the .BIN opened, positioned and closed as the door does, and
// DescriptionLength bytes read (at least one). Counts the bytes and the CRs read.
void ReadDescriptionBytes(TextReader& bin, const std::string& bin_path, const FileEntry& entry,
                          int64_t& bytes, int64_t& line_ends, Counts& counts) {
  const int32_t offset = entry.DescriptionOffset();
  if (offset > Catalogue::kDescriptionOffsetLimit) return;
  if (bin_path.empty() || !bin.OpenHost(bin_path)) return;
  ++counts.description_opens;
  bin.Seek(static_cast<int32_t>(static_cast<uint32_t>(offset) - 2u));
  if (bin.io_status() == 0) {
    const int64_t length = std::max<int64_t>(entry.DescriptionLength(), 1);
    for (int64_t i = 0; i < length; ++i) line_ends += bin.ReadChar() == '\r';
    bytes = length;
  }
  bin.Close();
}

void Scan(RecordFile& database, const DosPaths& paths, ListingState& state, Counts& counts,
          CatalogueBytes& catalogue) {
  AreaRecord record;
  FileEntry entry;
  RecordFile dat(paths, FileEntry::kSize);
  TextReader bin(paths);
  int64_t index = 0;
  while (ReadAreaRecord(database, index, record)) {
    state.base_name = AreaBaseName(record);
    std::optional<std::string> dat_path;
    if (record.Type() == AreaRecord::kFileAreaType) {
      dat_path = paths.Resolve(state.area_data_dir + state.base_name + ".DAT");
    }
    if (dat_path && HostDataFileExists(paths, *dat_path) &&
        state.caller_level >= record.AccessLevel() && dat.OpenHost(*dat_path)) {
      const int32_t entries = CountEntries(dat);
      if (entries > 0) {
        ++counts.scan_areas;
        catalogue.AreaStarted();
        std::optional<std::string> bin_host =
            paths.Resolve(state.area_data_dir + state.base_name + ".BIN");
        const std::string bin_path = bin_host ? *bin_host : std::string();
        for (int32_t i = 0; i < entries; ++i) {
          dat.Seek(i);
          dat.Read(entry.bytes.data());
          int64_t bytes = 0;
          int64_t line_ends = 0;
          ReadDescriptionBytes(bin, bin_path, entry, bytes, line_ends, counts);
          counts.description_bytes += bytes;
          catalogue.EntryDone(bytes, line_ends);
        }
        counts.scan_records += entries;
      }
      dat.Close();
    }
    ++index;
    if (database.Eof()) break;
  }
}

int64_t ParseArgument(const char* text, const char* what) {
  int64_t value = 0;
  std::string_view s(text);
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size() || value < 0) {
    Die(std::string("bad ") + what + ": " + text);
  }
  return value;
}

int Run(int argc, char** argv) {
  if (argc > 3) Die("usage: bench-floor [CATALOGUE_BYTES [USER_NUMBER]]");
  const int64_t catalogue_bytes = argc > 1 ? ParseArgument(argv[1], "byte count") : 0;
  const int64_t user_number = argc > 2 ? ParseArgument(argv[2], "user number") : 1;

  DosPaths paths = DosPaths::FromEnvironment();
  ListingState state;
  state.area_data_dir = ReadSysPath(paths, 8) + "\\";
  state.caller_level = ReadCallerLevel(paths, std::max<int64_t>(user_number - 1, 0));

  RecordFile database(paths, AreaRecord::kSize);
  if (!database.Open(kAreaDatabaseName)) Die("cannot open DATABASE.CFG");
  Counts counts;
  PrePass(database, paths, state, counts);
  CatalogueBytes catalogue(paths, catalogue_bytes, counts.prepass_records);
  Scan(database, paths, state, counts, catalogue);
  database.Close();
  const int64_t written = catalogue.Finish();
  std::printf(
      "# floor: pre-pass %lld areas %lld records; scan %lld areas %lld records, %lld .BIN "
      "opens, %lld description bytes; wrote %lld bytes%s\n",
      static_cast<long long>(counts.prepass_areas), static_cast<long long>(counts.prepass_records),
      static_cast<long long>(counts.scan_areas), static_cast<long long>(counts.scan_records),
      static_cast<long long>(counts.description_opens),
      static_cast<long long>(counts.description_bytes), static_cast<long long>(written),
      catalogue_bytes > 0 ? "" : " (estimated)");
  return 0;
}

}  // namespace
}  // namespace folio

int main(int argc, char** argv) {
  try {
    return folio::Run(argc, argv);
  } catch (const folio::RunTimeError& error) {
    std::fprintf(stderr, "bench-floor: %s\n", error.message().c_str());
    return error.code();
  } catch (const folio::ProgramEnd& end) {
    return end.code();
  }
}
