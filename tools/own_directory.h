#ifndef FOLIO_TOOLS_OWN_DIRECTORY_H_
#define FOLIO_TOOLS_OWN_DIRECTORY_H_

// The folder of the running program, where the door's other programs stand beside it in a
// build.

#include <limits.h>
#include <unistd.h>

#include <string>

namespace folio::tools {

/// The folder that holds this program's executable; "." when the system does not say.
inline std::string OwnDirectory() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  std::string self(path, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/'));
}

}  // namespace folio::tools

#endif  // FOLIO_TOOLS_OWN_DIRECTORY_H_
