#ifndef FOLIO_PLATFORM_RECORD_FILE_H_
#define FOLIO_PLATFORM_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace folio {

class DosPaths;

/// A DOS file of fixed-size records without header: record n starts at byte n * size.
/// Opened asking for read and write access (a read-only file counts as missing, and a file
/// without any write permission bit counts as read-only even for root), but only ever read. One
/// read is one system call; nothing is cached.
class RecordFile {
 public:
  RecordFile(const DosPaths& paths, size_t record_size);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  /// Opens a DOS path; false (with errno kept in last_error()) when the open fails. A
  /// directory, FIFO or socket in place of the file counts as missing.
  bool Open(std::string_view dos_name);
  /// Opens an already resolved host path (for the hot loops, which resolve once).
  bool OpenHost(const std::string& host_path);
  bool IsOpen() const { return fd_ >= 0; }
  /// Closes; false when the close failed. Closing a closed file is harmless (true).
  bool Close();

  /// Moves to record `index`; false when the file is closed or the position is invalid
  /// (negative). A position past the end is valid: the next Read comes up short.
  bool Seek(int64_t index);
  /// Reads the record at the current position into `buffer` (record_size bytes) and
  /// advances by one record, even when short; returns the number of bytes read (less than
  /// record_size: a short read, with last_error() set when the system reported an error).
  size_t Read(uint8_t* buffer);
  /// True when the position is at or past the end of the last whole record (a trailing
  /// partial record does not count), or the file is closed.
  bool Eof();
  /// Number of whole records.
  int64_t RecordCount();
  int64_t SizeBytes();

  size_t record_size() const { return record_size_; }
  int last_error() const { return last_error_; }
  const std::string& name() const { return name_; }

 private:
  const DosPaths& paths_;
  size_t record_size_;
  int fd_ = -1;
  int64_t position_ = 0;  // in records
  int last_error_ = 0;
  std::string name_;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_RECORD_FILE_H_
