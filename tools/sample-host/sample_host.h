#ifndef FOLIO_TOOLS_SAMPLE_HOST_SAMPLE_HOST_H_
#define FOLIO_TOOLS_SAMPLE_HOST_SAMPLE_HOST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace folio::host {

struct HostOptions {
  uint64_t seed = 1;
  int areas = 8;          // ordinary file areas
  int64_t entries = 200;  // spread over the ordinary areas
  bool awkward = false;   // add the awkward areas, entries and files
  std::string out;        // host main directory, created when missing
};

struct SampleUser {
  int number;  // as given with /U
  int level;
  const char* name;
};

struct HostSummary {
  int areas = 0;        // DATABASE.CFG records written
  int64_t entries = 0;  // whole FileEntry records written in all areas
  std::vector<SampleUser> users;
  std::vector<int> channels;  // channel numbers, each on the port of the same number
};

/// The DOS paths of the host, on drive C: mapped to the main directory.
inline constexpr const char* kFilesDir = "FILES";  // path 1: ZIP.TXT, archives
inline constexpr const char* kDataDir = "DATA";    // path 3: USERFILE.DAT
inline constexpr const char* kAreasDir = "AREAS";  // path 8: <base>.DAT, <base>.BIN

/// Writes a complete host into options.out: MAIN.CFG, CHANNELS.CFG, SYSPATHS.CFG and
/// DATABASE.CFG in the main directory, USERFILE.DAT, ZIP.TXT and the areas' files in
/// their paths. The same options give the same bytes. Memory does not grow with the
/// number of entries. Throws std::runtime_error on any failure.
HostSummary WriteSampleHost(const HostOptions& options);

}  // namespace folio::host

#endif  // FOLIO_TOOLS_SAMPLE_HOST_SAMPLE_HOST_H_
