#include "sample_host.h"

#include <string>

#include "area_database.h"
#include "config_files.h"
#include "host_folders.h"
#include "sample_text.h"

namespace folio::host {

HostSummary WriteSampleHost(const HostOptions& options) {
  MakeDirs(options.out);
  for (const char* dir : {kFilesDir, kDataDir, kAreasDir}) MakeDirs(options.out + "/" + dir);
  Rng rng(options.seed);
  SampleText text(rng);
  // A copy: the text's buffer is reused by the next name it makes.
  const std::string board(text.BoardName());
  HostSummary summary;
  WriteConfigFiles(options, board, summary);
  WriteAreaDatabase(options, rng, text, summary);
  return summary;
}

}  // namespace folio::host
