#ifndef FOLIO_TOOLS_PKZIP_ARCHIVE_FILE_H_
#define FOLIO_TOOLS_PKZIP_ARCHIVE_FILE_H_

// The archive as libzip reads and rewrites it, with the new archive written where nothing
// is ever left behind: libzip's own file source writes a temporary beside the archive,
// which stays when the archiver is ended by a signal.

#include <signal.h>
#include <zip.h>

#include <string>

namespace pkzip {

/// The archive at a host path, read from its place and rewritten whole. The new archive
/// is written to a file that has no name (O_TMPFILE) and is named only once complete, so
/// an archiver that ends for any reason, SIGKILL included, leaves nothing; where the file
/// system cannot do that, to a temporary beside the archive, removed when the writing
/// fails. Either way the signals that end the archiver (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
/// unless ignored) are held while it writes: one that arrives breaks the writing off at
/// its next block, the temporary goes, and the signal then takes its usual effect.
class ArchiveFile {
 public:
  explicit ArchiveFile(std::string host_path);
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  /// A libzip source over the archive, for zip_open_from_source; nullptr with `error` set
  /// when it cannot be made. This object must outlive the source.
  zip_source_t* Source(zip_error_t* error);

 private:
  static zip_int64_t Callback(void* self, void* data, zip_uint64_t length,
                              zip_source_cmd_t command);
  zip_int64_t Serve(void* data, zip_uint64_t length, zip_source_cmd_t command);

  zip_int64_t Stat(void* data, zip_uint64_t length);
  zip_int64_t Open();
  zip_int64_t Read(void* data, zip_uint64_t length);
  zip_int64_t Seek(int fd, void* data, zip_uint64_t length);
  zip_int64_t Tell(int fd);
  zip_int64_t BeginWrite();
  zip_int64_t Write(const void* data, zip_uint64_t length);
  zip_int64_t CommitWrite();
  zip_int64_t RollbackWrite();
  /// Puts the finished new archive under the archive's name.
  bool PutInPlace();
  /// Whether a held signal that ends the archiver has arrived.
  bool EndRequested() const;
  void ReleaseSignals();
  zip_int64_t Failed(int zip_error, int system_error);

  std::string path_;
  std::string folder_;
  int read_fd_ = -1;
  int write_fd_ = -1;
  bool anonymous_ = false;  // the new archive has no name yet
  std::string temporary_;   // else: its temporary name
  sigset_t ending_signals_;
  sigset_t saved_mask_;
  bool holding_ = false;
  zip_error_t error_;
};

}  // namespace pkzip

#endif  // FOLIO_TOOLS_PKZIP_ARCHIVE_FILE_H_
