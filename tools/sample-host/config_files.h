#ifndef FOLIO_TOOLS_SAMPLE_HOST_CONFIG_FILES_H_
#define FOLIO_TOOLS_SAMPLE_HOST_CONFIG_FILES_H_

#include <string_view>

#include "sample_host.h"

namespace folio::host {

/// Writes the host's configuration for the board named `board`: MAIN.CFG, CHANNELS.CFG and
/// SYSPATHS.CFG in the main directory, USERFILE.DAT in the data path and ZIP.TXT in the
/// files path (their folders exist). Notes the users and channels in `summary`.
void WriteConfigFiles(const HostOptions& options, std::string_view board, HostSummary& summary);

}  // namespace folio::host

#endif  // FOLIO_TOOLS_SAMPLE_HOST_CONFIG_FILES_H_
