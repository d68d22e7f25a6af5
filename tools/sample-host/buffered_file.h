#ifndef FOLIO_TOOLS_SAMPLE_HOST_BUFFERED_FILE_H_
#define FOLIO_TOOLS_SAMPLE_HOST_BUFFERED_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace folio::host {

/// A file written front to back through one buffer that is reused for every file the
/// writer opens, so writing millions of records costs no allocation and few system
/// calls. Every failure (open, write, close) throws std::runtime_error naming the file.
class BufferedFile {
 public:
  BufferedFile();
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  /// Creates or truncates `path`; a file still open is closed first.
  void Open(const std::string& path);
  void Write(const void* data, size_t size);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  /// Bytes written since Open.
  int64_t Position() const { return position_; }
  /// Flushes and closes; harmless when nothing is open.
  void Close();

 private:
  void Flush();
  [[noreturn]] void Fail(const char* what) const;

  static constexpr size_t kBufferSize = 1 << 20;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t used_ = 0;
  int fd_ = -1;
  int64_t position_ = 0;
  std::string path_;
};

}  // namespace folio::host

#endif  // FOLIO_TOOLS_SAMPLE_HOST_BUFFERED_FILE_H_
