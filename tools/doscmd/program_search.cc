/*
 * Finds the host file for a bare program name by walking a list of directories in order.
 * SearchDirectories builds the list and FindProgram stops at the first executable regular file, so
 * a match in another case in an early directory wins over the exact name in a later one.
 */
#include "program_search.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace folio::doscmd {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // Directories often carry execute permission too, hence the test for a regular file.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

std::optional<std::string> FindProgram(const std::string& name,
                                       const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    if (std::string exact = Join(dir, name); IsExecutableFile(exact)) return exact;
    std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), ::closedir);
    if (!handle) continue;
    while (dirent* entry = ::readdir(handle.get())) {
      if (::strcasecmp(entry->d_name, name.c_str()) != 0) continue;
      if (std::string path = Join(dir, entry->d_name); IsExecutableFile(path)) return path;
    }
  }
  return std::nullopt;
}

std::vector<std::string> SearchDirectories(const std::string& own_dir, const char* path_variable) {
  std::vector<std::string> dirs = {".", own_dir};
  if (path_variable == nullptr) return dirs;
  std::string path = path_variable;
  for (size_t start = 0;;) {
    size_t colon = path.find(':', start);
    // At the last entry `colon` is npos and substr takes the rest: "/bin:" gives "/bin", then ".".
    std::string dir = path.substr(start, colon - start);
    dirs.push_back(dir.empty() ? "." : dir);
    if (colon == std::string::npos) return dirs;
    start = colon + 1;
  }
}

}  // namespace folio::doscmd
