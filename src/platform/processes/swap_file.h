#ifndef FOLIO_PLATFORM_PROCESSES_SWAP_FILE_H_
#define FOLIO_PLATFORM_PROCESSES_SWAP_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace folio {

/// The child runner's swap file: created afresh for one run of a child, kept open while
/// it runs, read back and removed afterwards. Raw transfers, one system call each, no
/// buffering. (DOS marked the file hidden and system; Linux has no such attributes.)
///
/// Several doors share one main directory, so the file is only ever this process's own:
/// it is created exclusively (never an existing file, never through a symbolic link),
/// readable by its owner only, and removed only while it is still the file created.
class SwapFile {
 public:
  /// Bytes of the mark that names the file's owner: this process and this one file.
  static constexpr size_t kOwnerMarkSize = 16;
  using OwnerMark = std::array<uint8_t, kOwnerMarkSize>;

  SwapFile() = default;
  ~SwapFile();  // closes, but leaves the file where it is
  SwapFile(const SwapFile&) = delete;
  SwapFile& operator=(const SwapFile&) = delete;

  /// Creates `host_path`, mode 0600; false when that fails, also when the name is taken
  /// (then name_taken() is true) or is a symbolic link. Draws a new owner mark.
  bool Create(const std::string& host_path);
  bool IsOpen() const { return fd_ >= 0; }
  /// Whether the last Create failed because something already has the name.
  bool name_taken() const { return name_taken_; }
  /// The process id and a random number drawn at Create: no other process, and no other
  /// swap file of this one, has the same mark.
  const OwnerMark& owner_mark() const { return owner_mark_; }
  /// This process's id, for a file name of its own.
  static int ProcessId();

  /// Moves to byte 0.
  bool Rewind();
  /// One transfer of up to `size` bytes; the count moved, or -1 on an error.
  int64_t Write(const uint8_t* data, size_t size);
  int64_t Read(uint8_t* data, size_t size);
  /// Commits what was written by closing a duplicate of the handle; the file stays open.
  bool Commit();
  /// Closes the file and deletes it, unless its name now stands for another file.
  /// Harmless when nothing is open. 0 when nothing of this process's is left under the
  /// name (also when the file had gone already); else the error that kept it there (the
  /// name could not be looked at, or the file not deleted).
  int Remove();

 private:
  int fd_ = -1;
  bool name_taken_ = false;
  std::string path_;
  OwnerMark owner_mark_{};
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_PROCESSES_SWAP_FILE_H_
