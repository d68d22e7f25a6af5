/*
 * Turns the DOS paths of a hand-off into open descriptors in list order: each path is resolved,
 * opened, checked on the open descriptor and compared by name with those accepted before it. The
 * first refusal ends the list. Accepted descriptors belong to the object and stay open until its
 * destructor, so it must outlive the send that reads them.
 */
#include "archive_files.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace folio::send {
namespace {

// What is wrong with `fd` as a file to send, or empty when it is a regular file.
std::string NotSendable(int fd) {
  struct stat file {};
  if (fstat(fd, &file) != 0) return std::strerror(errno);
  if (S_ISREG(file.st_mode)) return "";
  if (S_ISDIR(file.st_mode)) return "a directory, not sent";
  if (S_ISCHR(file.st_mode) || S_ISBLK(file.st_mode)) return "a device, not sent";
  return "not a regular file, not sent";
}

}  // namespace

ArchiveFiles::~ArchiveFiles() {
  for (const ArchiveFile& file : files_) close(file.fd);
}

bool ArchiveFiles::Open(const DosPaths& paths, const std::vector<std::string>& dos_paths,
                        Failure* failure) {
  for (const std::string& dos_path : dos_paths) {
    std::optional<std::string> host_path = paths.Resolve(dos_path);
    std::string error;
    int fd = -1;
    if (!host_path) {
      // A path without a drive prefix is looked up on the current drive, so that letter is
      // reported; "d:\X.ZIP" gives DOS_DRIVE_D.
      const char drive =
          dos_path.size() >= 2 && dos_path[1] == ':'
              ? static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0])))
              : paths.CurrentDrive();
      error = std::string("its drive is not mapped (DOS_DRIVE_") + drive + " is not set)";
    } else {
      // Not following a link, and not waiting on a FIFO: what is sent is what was checked.
      fd = open(host_path->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        error = errno == ELOOP ? "a symbolic link, not sent" : std::strerror(errno);
      } else {
        error = NotSendable(fd);
      }
    }
    if (error.empty()) {
      std::string name = host_path->substr(host_path->rfind('/') + 1);
      // The caller gets names without folders, so A:\ONE\X.ZIP and B:\x.zip clash although they
      // are different files.
      for (const ArchiveFile& earlier : files_) {
        if (strcasecmp(earlier.name.c_str(), name.c_str()) == 0) {
          error = "named twice (as " + earlier.dos_path + ")";
        }
      }
      if (error.empty()) {
        files_.push_back(ArchiveFile{fd, std::move(name), dos_path});
        continue;
      }
    }
    // A refused descriptor never entered files_, so the destructor would not close it.
    if (fd >= 0) close(fd);
    *failure = Failure{kCannotSend, dos_path + ": " + error};
    return false;
  }
  return true;
}

}  // namespace folio::send
