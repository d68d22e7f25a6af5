#include "platform/host_files/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

namespace folio {
namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

/// Calls `visit` with each component of a slash-separated path, passing over empty ones
/// and ".".
template <typename Visit>
void ForEachComponent(std::string_view path, Visit visit) {
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(i, end - i);
    i = end + 1;
    if (!component.empty() && component != ".") visit(component);
  }
}

/// Appends one component to a host path, never doubling the slash after "/".
void AppendComponent(std::string& path, std::string_view component) {
  if (path.empty() || path.back() != '/') path += '/';
  path += component;
}

/// Drops the last component of `path`, but never below its first `floor` bytes.
void DropComponent(std::string& path, size_t floor) {
  if (path.size() <= floor) return;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash < floor) {
    path.resize(floor);
  } else {
    path.resize(slash == 0 ? 1 : slash);
  }
  if (path.size() < floor) path.resize(floor);
}

/// A lexically normal absolute host path: no ".", "..", empty components or trailing "/".
std::string NormaliseHostPath(std::string_view path, const std::string& base) {
  std::string result = "/";
  if (path.empty() || path.front() != '/') result = NormaliseHostPath(base, "/");
  ForEachComponent(path, [&](std::string_view component) {
    if (component == "..") {
      DropComponent(result, 1);
    } else {
      AppendComponent(result, component);
    }
  });
  return result;
}

/// A lexically normal relative host path, "." or "./a/b", for a directory named relative
/// to a current directory whose own path is unknown; ".." that climbs above it is kept.
std::string NormaliseRelativePath(std::string_view path) {
  std::string result(1, '.');
  ForEachComponent(path, [&](std::string_view component) {
    if (component == ".." && result != "." && !result.ends_with("/..")) {
      DropComponent(result, 1);
    } else {
      AppendComponent(result, component);
    }
  });
  return result;
}

/// Where the current directory lies when its path is unknown: the first of its ancestors
/// (itself included) that is a drive's root directory, and how many levels below that it
/// is; with no such ancestor, how many levels below "/" (letter -1).
struct Placement {
  int letter = -1;
  size_t depth = 0;
};

Placement PlaceCurrentDirectory(const std::array<std::optional<std::string>, 26>& roots) {
  std::array<std::optional<std::pair<dev_t, ino_t>>, 26> ids;
  for (size_t letter = 0; letter < roots.size(); ++letter) {
    struct stat st;
    if (roots[letter] && stat(roots[letter]->c_str(), &st) == 0)
      ids[letter] = {st.st_dev, st.st_ino};
  }
  Placement placement;
  int fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat here;
  while (fd >= 0 && fstat(fd, &here) == 0) {
    for (size_t letter = 0; letter < ids.size(); ++letter) {
      if (ids[letter] == std::pair{here.st_dev, here.st_ino}) {
        close(fd);
        placement.letter = static_cast<int>(letter);
        return placement;
      }
    }
    int up = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = up;
    struct stat parent;
    if (fd < 0 || fstat(fd, &parent) != 0) break;
    if (parent.st_dev == here.st_dev && parent.st_ino == here.st_ino) break;  // at "/"
    ++placement.depth;
  }
  if (fd >= 0) close(fd);
  return placement;
}

/// A relative path that stands at the current directory or above it: a ".." there climbs.
bool AtClimbedTop(const std::string& path) { return path == "." || path.ends_with("/.."); }

/// True when host directory `root` holds `path` (both normalised).
bool Holds(const std::string& root, const std::string& path) {
  if (root == "/") return true;
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

/// The entry of `directory` equal to `name` ignoring ASCII case; the smallest such name when
/// there are several, so the choice does not depend on directory order.
std::optional<std::string> FindIgnoringCase(const std::string& directory, std::string_view name) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = readdir(dir)) {
    std::string_view candidate = entry->d_name;
    if (EqualsIgnoringCase(candidate, name) && (!found || candidate < *found)) {
      found = std::string(candidate);
    }
  }
  closedir(dir);
  return found;
}

// Appends `component` to `path`, a folder that exists: as written when that exists, else
// as the folder's entry that matches it ignoring case (FindIgnoringCase), else as written.
// Whether the result exists.
bool AppendFound(std::string& path, std::string_view component) {
  const size_t parent_size = path.size();
  AppendComponent(path, component);
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) {
    std::string parent = path.substr(0, parent_size);
    if (std::optional<std::string> match = FindIgnoringCase(parent, component)) {
      path.resize(parent_size);
      AppendComponent(path, *match);
      return true;
    }
  }
  return false;
}

/// DOS takes a device name with any extension, in any directory.
bool IsNulDevice(std::string_view component) {
  return EqualsIgnoringCase(component.substr(0, component.find('.')), "NUL");
}

}  // namespace

DosPaths::DosPaths(const EnvironmentLookup& env, std::string host_cwd, IdleGate* gate)
    : host_cwd_(host_cwd.empty() ? std::string() : NormaliseHostPath(host_cwd, "/")), gate_(gate) {
  size_t best_length = 0;
  bool found = false;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string name = "DOS_DRIVE_";
    name += letter;
    std::optional<std::string> value = env(name);
    auto& root = roots_[static_cast<size_t>(letter - 'A')];
    if (value && !value->empty()) {
      const bool relative_to_unknown = host_cwd_.empty() && value->front() != '/';
      root = relative_to_unknown ? NormaliseRelativePath(*value)
                                 : NormaliseHostPath(*value, host_cwd_);
    } else if (letter == 'C') {
      root.emplace(1, '/');  // not = "/": GCC 12 gives a false -Wrestrict
    }
    // The most specific mapping holding the working directory names the current drive.
    if (!host_cwd_.empty() && root && Holds(*root, host_cwd_) &&
        (!found || root->size() > best_length)) {
      found = true;
      best_length = root->size();
      current_drive_ = letter;
    }
  }
  if (host_cwd_.empty()) {
    const Placement placement = PlaceCurrentDirectory(roots_);
    if (placement.letter >= 0) current_drive_ = static_cast<char>('A' + placement.letter);
    cwd_depth_ = placement.depth;
  }
}

DosPaths DosPaths::FromEnvironment(IdleGate* gate) {
  // A directory deeper than PATH_MAX has no path to learn; it is still the directory.
  char buffer[PATH_MAX];
  const bool known = getcwd(buffer, sizeof buffer) != nullptr && buffer[0] == '/';
  return DosPaths(ProcessEnvironment(), known ? buffer : "", gate);
}

std::optional<std::string> DosPaths::DriveRoot(char letter) const {
  if (!IsDriveLetter(letter)) return std::nullopt;
  return roots_[static_cast<size_t>(AsciiUpper(letter) - 'A')];
}

std::optional<std::string> DosPaths::Resolve(std::string_view dos_path) const {
  char drive = current_drive_;
  if (dos_path.size() >= 2 && IsDriveLetter(dos_path[0]) && dos_path[1] == ':') {
    drive = AsciiUpper(dos_path[0]);
    dos_path.remove_prefix(2);
  }
  const std::optional<std::string>& root = roots_[static_cast<size_t>(drive - 'A')];
  if (!root) return std::nullopt;

  // Every drive other than the current one stays at its root directory.
  std::string path = *root;
  size_t floor = root->size();
  bool from_unknown = false;  // relative to the current directory, whose path is unknown
  size_t climbs_left = 0;     // then: how many ".." may still go up from it
  if (!dos_path.empty() && IsSeparator(dos_path.front())) {
    dos_path.remove_prefix(1);
  } else if (drive == current_drive_ && host_cwd_.empty()) {
    path.assign(1, '.');  // not = ".": GCC 12 gives a false -Wrestrict
    floor = 1;
    from_unknown = true;
    climbs_left = cwd_depth_;
  } else if (drive == current_drive_) {
    path = host_cwd_;
    if (!Holds(*root, host_cwd_)) floor = 1;
  }

  bool parent_exists = true;
  std::string_view last;
  for (size_t i = 0; i < dos_path.size();) {
    size_t end = i;
    while (end < dos_path.size() && !IsSeparator(dos_path[end])) ++end;
    std::string_view component = dos_path.substr(i, end - i);
    i = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == ".." && from_unknown && AtClimbedTop(path)) {
      if (climbs_left > 0) {
        AppendComponent(path, component);
        --climbs_left;
      }
      parent_exists = true;
      last = {};
    } else if (component == "..") {
      DropComponent(path, floor);
      parent_exists = true;
      last = {};
    } else if (parent_exists) {
      parent_exists = AppendFound(path, component);
      last = component;
    } else {
      // Below a component that does not exist nothing can: kept as written.
      AppendComponent(path, component);
      last = component;
    }
  }
  if (!last.empty() && IsNulDevice(last)) return std::string("/dev/null");
  return path;
}

}  // namespace folio
