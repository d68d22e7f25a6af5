#ifndef FOLIO_PLATFORM_SWAP_FILE_H_
#define FOLIO_PLATFORM_SWAP_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace folio {

/// The child runner's swap file: created or emptied, kept open while a child runs, read
/// back and removed afterwards. Raw transfers, one system call each, no buffering.
/// (DOS marked the file hidden and system; Linux has no such attributes.)
class SwapFile {
 public:
  SwapFile() = default;
  ~SwapFile();  // closes, but leaves the file where it is
  SwapFile(const SwapFile&) = delete;
  SwapFile& operator=(const SwapFile&) = delete;

  /// Creates `host_path` or truncates it; false when that fails.
  bool Create(const std::string& host_path);
  bool IsOpen() const { return fd_ >= 0; }
  /// Moves to byte 0.
  bool Rewind();
  /// One transfer of up to `size` bytes; the count moved, or -1 on an error.
  int64_t Write(const uint8_t* data, size_t size);
  int64_t Read(uint8_t* data, size_t size);
  /// Commits what was written by closing a duplicate of the handle; the file stays open.
  bool Commit();
  /// Closes and deletes the file. Harmless when nothing is open.
  void Remove();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_SWAP_FILE_H_
