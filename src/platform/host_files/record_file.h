#ifndef FOLIO_PLATFORM_HOST_FILES_RECORD_FILE_H_
#define FOLIO_PLATFORM_HOST_FILES_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/idle_gate.h"

namespace folio {

class DosPaths;

/// A DOS file of fixed-size records without header: record n starts at byte n * size.
/// Opened asking for read and write access (a read-only file counts as missing, and a file
/// without any write permission bit counts as read-only even for root), but only ever read.
///
/// A file read front to back (from record 0, or on from the record last read) is read in
/// blocks of whole records, about 64 KiB at a time, so that a scan costs one system call
/// per block rather than per record; any other read is one record. A block lives only
/// while the file stays open: every open reads the file afresh. The end test believes a
/// block: a record that was in the block read is there (the file shrinking after that
/// read shows at the next block instead).
class RecordFile {
 public:
  static constexpr size_t kBlockBytes = 64 * 1024;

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
  bool Seek(int64_t index) {
    if (fd_ < 0 || index < 0 || index > last_index_) return SeekRefused();
    position_ = index;
    return true;
  }
  /// Reads the record at the current position into `buffer` (record_size bytes) and
  /// advances by one record, even when short; returns the number of bytes read (less than
  /// record_size: a short read, with last_error() set when the system reported an error).
  size_t Read(uint8_t* buffer);
  /// Read without the copy where it can: when the block read holds the record, returns
  /// where it stands there (valid up to the next Read, ReadInPlace or Close); otherwise
  /// reads it into `buffer` as Read does and returns `buffer`. `got` is what Read returns.
  const uint8_t* ReadInPlace(uint8_t* buffer, size_t& got) {
    // Inline for the record that the block holds: a scan takes hundreds per block.
    const uint8_t* record = fd_ >= 0 ? InBlock() : nullptr;
    if (record == nullptr) {
      got = Read(buffer);
      return buffer;
    }
    if (gate_ != nullptr) gate_->Touch();
    next_sequential_ = ++position_;
    got = record_size_;
    return record;
  }
  /// True when the block read holds the record at the current position, so that
  /// ReadInPlace will not touch its buffer.
  bool HoldsNext() const { return fd_ >= 0 && InBlock() != nullptr; }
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
  /// Why Seek fails: sets last_error() and returns false.
  bool SeekRefused();
  /// One read of `size` bytes at `offset` into `target` (an interrupted read is retried);
  /// the bytes read, short at the end of the file, 0 on an error (kept in last_error_).
  size_t ReadAt(uint8_t* target, size_t size, int64_t offset);
  /// The record at position_ in the block read, or nullptr when the block does not hold it.
  const uint8_t* InBlock() const {
    if (position_ < block_first_ || position_ >= block_end_) return nullptr;
    return block_.get() + (position_ - block_first_) * record_size_;
  }
  /// Reads the block that starts at record position_ and copies its first record.
  size_t ReadBlock(uint8_t* buffer);
  void DropBlock() { block_first_ = block_end_ = 0; }

  const DosPaths& paths_;
  IdleGate* gate_;  // the paths' gate, touched by every read
  size_t record_size_;
  int64_t last_index_;  // the furthest valid position: its byte offset still fits
  int fd_ = -1;
  int64_t position_ = 0;         // in records
  int64_t next_sequential_ = 0;  // the record after the last one read
  int last_error_ = 0;
  std::string name_;
  // Records block_first_ to block_end_ - 1, all whole. Left uninitialised: every byte used
  // has been read into it, and zeroing 64 KiB for each file opened cost more than a scan.
  std::unique_ptr<uint8_t[]> block_;
  size_t block_bytes_;
  int64_t block_first_ = 0;
  int64_t block_end_ = 0;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_HOST_FILES_RECORD_FILE_H_
