#ifndef FOLIO_TOOLS_FOLIOSCOPE_SEND_ARCHIVE_FILES_H_
#define FOLIO_TOOLS_FOLIOSCOPE_SEND_ARCHIVE_FILES_H_

// The files a hand-off names, found by the door's DOS path rules and opened for the send.

#include <string>
#include <vector>

#include "platform/host_files/dos_path.h"
#include "send_status.h"

namespace folio::send {

/// One file to send: open for reading, and the name the caller receives it under.
struct ArchiveFile {
  int fd = -1;
  std::string name;      ///< the host file's own name, without its folder
  std::string dos_path;  ///< as the hand-off names it
};

/// The open files of a hand-off; closes them when it goes.
class ArchiveFiles {
 public:
  ArchiveFiles() = default;
  ~ArchiveFiles();
  ArchiveFiles(const ArchiveFiles&) = delete;
  ArchiveFiles& operator=(const ArchiveFiles&) = delete;

  /// Opens each DOS path. False with `*failure` (kCannotSend) at the first that is on an
  /// unmapped drive, missing, a symbolic link, a directory, a device or anything else but
  /// a regular file, or whose name another file of the list has already: such a file is
  /// never sent, and the others are not sent either.
  bool Open(const DosPaths& paths, const std::vector<std::string>& dos_paths, Failure* failure);

  const std::vector<ArchiveFile>& files() const { return files_; }

 private:
  std::vector<ArchiveFile> files_;
};

}  // namespace folio::send

#endif  // FOLIO_TOOLS_FOLIOSCOPE_SEND_ARCHIVE_FILES_H_
