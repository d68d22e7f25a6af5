/*
 * Creates folders and removes files so that a second run into the same directory works: a folder
 * that exists already and a file that is already gone both count as success.
 */
#include "host_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace folio::host {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

void MakeDirs(const std::string& path) {
  // The search starts at 1 to skip a leading slash: "/a/b" makes "/a", then "/a/b". Without a
  // further slash, the prefix is the whole path and the loop ends.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot create", prefix);
    if (slash == std::string::npos) return;
  }
}

void RemoveIfPresent(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail("cannot remove", path);
}

}  // namespace folio::host
