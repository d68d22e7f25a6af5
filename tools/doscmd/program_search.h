#ifndef FOLIO_TOOLS_DOSCMD_PROGRAM_SEARCH_H_
#define FOLIO_TOOLS_DOSCMD_PROGRAM_SEARCH_H_

#include <optional>
#include <string>
#include <vector>

namespace folio::doscmd {

/// Finds `name` (a bare file name, no directory) in each of `dirs` in turn: first as
/// written, then compared without regard to ASCII case, so PKZIP finds pkzip. Only an
/// executable regular file counts. Returns its host path.
std::optional<std::string> FindProgram(const std::string& name,
                                       const std::vector<std::string>& dirs);

/// The directories searched for a bare program name: the current directory, the
/// interpreter's own directory, then each entry of `path_variable` (colon separated; an
/// empty entry is the current directory).
std::vector<std::string> SearchDirectories(const std::string& own_dir, const char* path_variable);

}  // namespace folio::doscmd

#endif  // FOLIO_TOOLS_DOSCMD_PROGRAM_SEARCH_H_
