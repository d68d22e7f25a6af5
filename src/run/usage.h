#ifndef FOLIO_RUN_USAGE_H_
#define FOLIO_RUN_USAGE_H_

#include <string>

namespace folio {

/// The plain usage text of --help: the options, the environment and the files.
std::string UsageText();
const char* VersionText();

}  // namespace folio

#endif  // FOLIO_RUN_USAGE_H_
