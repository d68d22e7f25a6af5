// The whole catalogue build on a host made from the input: a 16-bit caller level, then
// DATABASE.CFG, AREAS\AREA.DAT, AREAS\AREA.BIN and ZIP.TXT as length-prefixed chunks (a
// chunk past the end of the input leaves its file missing). SYSPATHS.CFG points paths 1
// and 8 at the host. The pre-pass, the totals line, the scan and the trailer run into
// MASTER.1; a run-time I/O error (a DATABASE.CFG without a whole record) is a normal end.
// A build that completes leaves a catalogue ending in CR LF.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/host_records.h"
#include "fuzz_support.h"
#include "listing/area_record.h"
#include "listing/area_scan.h"
#include "listing/catalogue.h"
#include "listing/listing_state.h"
#include "listing/progress_view.h"
#include "listing/statistics.h"
#include "platform/host_files/record_file.h"
#include "platform/host_files/text_writer.h"
#include "platform/runtime/program_end.h"
#include "run/host_config.h"

using namespace folio;

namespace {

class NoProgress : public ProgressView {
 public:
  void ShowWaitingMessage() override {}
  void ShowCurrentArea(std::string_view, int32_t) override {}
  void ShowCurrentEntry(int32_t, int32_t) override {}
  void UpdateProgress(int32_t, int32_t) override {}
  bool LocalKeyPressed() override { return false; }
};

std::string SysPaths() {
  std::string record(host::kSysPathsSize, ' ');
  record.replace(0, 2, "C:");
  record.replace(7 * host::kSysPathWidth, 8, "C:\\AREAS");
  return record;
}

void BuildCatalogue(const fuzz::FuzzHost& host, int16_t caller_level) {
  ListingState state;
  state.caller_level = caller_level;
  state.area_data_dir = std::get<std::string>(ReadSysPath(host.paths(), SysPath::kAreaData)) + "\\";
  TextWriter master(host.paths());
  master.Create("MASTER.1");
  RecordFile database(host.paths(), AreaRecord::kSize);
  if (!database.Open(kAreaDatabaseName)) return;
  Catalogue catalogue(master, host.paths());
  catalogue.WriteListHeader("Fuzz Board", "Folioscope compiled on 01/02/2024");
  NoProgress progress;
  GatherStatistics(database, catalogue, progress, host.paths(), state);
  catalogue.WriteTotalsLine(state);
  ScanAreas(database, catalogue, progress, host.paths(), state);
  catalogue.AppendZipTrailer(std::get<std::string>(ReadSysPath(host.paths(), SysPath::kArchives)));
  master.Close();
  fuzz::Check(host.Read("MASTER.1").ends_with("\r\n"), "catalogue does not end in CR LF");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader input(data, size);
  const fuzz::FuzzHost& host = fuzz::FuzzHost::Get();
  const int16_t caller_level = static_cast<int16_t>(input.Uint16());
  host.Put("SYSPATHS.CFG", SysPaths());
  for (const char* name : {"DATABASE.CFG", "AREAS/AREA.DAT", "AREAS/AREA.BIN", "ZIP.TXT"}) {
    host.Put(name, input.Chunk());
  }
  try {
    BuildCatalogue(host, caller_level);
  } catch (const RunTimeError&) {
  }
  return 0;
}
