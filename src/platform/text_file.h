#ifndef FOLIO_PLATFORM_TEXT_FILE_H_
#define FOLIO_PLATFORM_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folio {

class DosPaths;

/// A text file created (or emptied) for writing through a buffer. Every failure ends the
/// program with a run-time I/O error (RunTimeError): the create, any write, the final
/// flush and the close, so a full disk never passes silently. Lines end with CR LF.
class TextWriter {
 public:
  explicit TextWriter(const DosPaths& paths);
  ~TextWriter();  // closes without reporting (only after an error already ended the run)
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  /// `display_name` names the file in the error message (the DOS name as given).
  void Create(std::string_view dos_name);
  void Write(std::string_view text);
  void WriteLine(std::string_view text);  // text, then CR LF
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  void FlushBuffer();

  const DosPaths& paths_;
  int fd_ = -1;
  std::string name_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

/// A text file opened for reading with DOS text semantics: reading past the end, or onto
/// a 1Ah byte, gives 1Ah; a line ends at CR LF, a lone CR or a lone LF.
class TextReader {
 public:
  explicit TextReader(const DosPaths& paths);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  bool Open(std::string_view dos_name);
  bool OpenHost(const std::string& host_path);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  /// The next byte, 1Ah at the end of the file.
  uint8_t ReadChar();
  /// Reads one line without its end; at most `max_length` bytes are kept, the rest of a
  /// longer line is skipped.
  std::string ReadLine(size_t max_length = 255);
  /// True at the end of the file or when the next byte is 1Ah.
  bool Eof();

  /// Moves the read position to byte `position` (taken as an unsigned 32-bit offset, as
  /// DOS does, so a negative value lands far past the end) and discards buffered input.
  /// On a file not open for reading the status becomes 104; when positioning fails the
  /// status takes the system's error code and the buffered input is kept.
  void Seek(int32_t position);
  /// The I/O status of the last Seek (0 when it succeeded).
  int io_status() const { return io_status_; }

 private:
  bool Fill();

  const DosPaths& paths_;
  int fd_ = -1;
  int io_status_ = 0;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool at_end_ = false;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_TEXT_FILE_H_
