#ifndef FOLIO_TOOLS_SAMPLE_HOST_HOST_FOLDERS_H_
#define FOLIO_TOOLS_SAMPLE_HOST_HOST_FOLDERS_H_

#include <string>

namespace folio::host {

/// Creates `path` and every folder above it that is missing; throws std::runtime_error
/// naming the folder that cannot be made.
void MakeDirs(const std::string& path);

/// Removes the file `path` when it is there; throws std::runtime_error when it cannot.
void RemoveIfPresent(const std::string& path);

}  // namespace folio::host

#endif  // FOLIO_TOOLS_SAMPLE_HOST_HOST_FOLDERS_H_
