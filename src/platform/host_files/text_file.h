#ifndef FOLIO_PLATFORM_HOST_FILES_TEXT_FILE_H_
#define FOLIO_PLATFORM_HOST_FILES_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace folio {

class DosPaths;

/// What a text read may cost. A regular file is read to its end; a character device has no
/// end of its own (/dev/zero, a random source), so a read from one ends after
/// kDeviceReadLimit bytes, as if the file ended there (the null device reads as empty, as
/// it always did). A terminal or a FIFO is never waited for: it reads as missing or empty.
/// And a long read gives way to the host: once a signal that ends the program (SIGTERM,
/// SIGHUP, SIGINT) has arrived, the text ends at the next block, so that the program ends
/// at once instead of after the read.
inline constexpr uint64_t kDeviceReadLimit = 64 * 1024;

/// A file opened again and again (an area's descriptions, once per entry), named by its
/// host path, whose folder is held open meanwhile: each open then looks up only the file's
/// own name instead of walking the whole path. When the folder cannot be held (missing,
/// not a directory) each open walks the whole path, as for any other file, and finds the
/// file should it appear later.
class FolderFile {
 public:
  FolderFile() = default;
  ~FolderFile() { Release(); }
  FolderFile(const FolderFile&) = delete;
  FolderFile& operator=(const FolderFile&) = delete;

  /// Names the file (empty: none) and holds its folder; the one held before is let go.
  void Name(std::string host_path);
  bool empty() const { return path_.empty(); }
  /// open(2) of the file with `flags` (O_CLOEXEC added): a descriptor, or -1 with errno.
  int Open(int flags) const;

 private:
  void Release();

  std::string path_;
  int folder_fd_ = -1;
  size_t name_at_ = 0;  // where the file's own name starts in path_
};

/// A text file read in blocks from a byte position, for a reader that takes the bytes
/// apart itself (an entry's description): one open that cannot block, one positioned read
/// of as many bytes as wanted (at most kBlockSize), one close. Only a text longer than the
/// first block costs more calls; in a sparse file, a hole comes as one run of zero bytes
/// without being read.
class TextBlockReader {
 public:
  static constexpr size_t kBlockSize = 64 * 1024;

  explicit TextBlockReader(const DosPaths& paths);
  ~TextBlockReader();
  TextBlockReader(const TextBlockReader&) = delete;
  TextBlockReader& operator=(const TextBlockReader&) = delete;

  /// Opens `host_path` and reads up to `wanted` bytes (at most kBlockSize) from byte
  /// `position`. False, with nothing read and the file closed, when it cannot be opened or
  /// read: missing, unreadable, a directory, a FIFO, a terminal.
  bool OpenAt(const std::string& host_path, uint64_t position, uint64_t wanted);
  /// The same for a file whose folder is held.
  bool OpenAt(const FolderFile& file, uint64_t position, uint64_t wanted);
  /// The bytes of the last read, or nullptr when they are a run of zero bytes (a hole).
  const uint8_t* data() const { return zeros_ ? nullptr : buffer_.get(); }
  /// How many; 0 at the end of the file.
  size_t size() const { return size_; }
  /// Reads on, up to `wanted` bytes; false at the end of the text (see kDeviceReadLimit:
  /// the end of the file, a device's limit, a read error, or a signal that ends the program).
  bool Next(uint64_t wanted);
  void Close();
  /// The system's error of the last OpenAt that failed, or of a read that failed since
  /// (ESPIPE for a FIFO, EISDIR for a directory); 0 when none did.
  int last_error() const { return last_error_; }

 private:
  /// Takes `fd` (an open, or -1 when it failed) and reads the first block.
  bool Start(int fd, uint64_t position, uint64_t wanted);
  bool ReadBlock(uint64_t wanted);
  /// In a regular file: a hole at the position becomes the run of zeros; false when there
  /// is none.
  bool TakeHole(uint64_t wanted);

  const DosPaths& paths_;
  int fd_ = -1;
  bool regular_known_ = false;
  bool regular_ = false;
  uint64_t file_size_ = 0;  // of a regular file, when it was first asked
  bool at_end_ = false;
  bool zeros_ = false;
  uint64_t position_ = 0;  // file offset of the next read
  uint64_t total_ = 0;     // bytes taken since the open
  // Left uninitialised: every byte looked at has been read into it.
  std::unique_ptr<uint8_t[]> buffer_;
  size_t size_ = 0;
  int last_error_ = 0;
};

/// A text file opened for reading with DOS text semantics: reading past the end, or onto
/// a 1Ah byte, gives 1Ah; a line ends at CR LF, a lone CR or a lone LF. The buffer is
/// allocated once per reader; an open costs open + fstat, a Seek on a regular file costs no
/// system call. Reads are bounded and give way to signals as kDeviceReadLimit says.
class TextReader {
 public:
  static constexpr size_t kBufferSize = 2048;
  static constexpr uint8_t kEndOfFile = 0x1A;

  explicit TextReader(const DosPaths& paths);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  /// Opens for reading; false when the file is missing or unreadable, or is a directory.
  /// A reader that is still open is closed first. The I/O status is reset to 0.
  bool Open(std::string_view dos_name);
  bool OpenHost(const std::string& host_path);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  /// The next byte, 1Ah at the end of the file. A 1Ah byte is not consumed: the end stays.
  uint8_t ReadChar() {
    if (begin_ < end_ && buffer_[begin_] != kEndOfFile) return buffer_[begin_++];
    return ReadCharSlow();
  }
  /// Reads one line without its end; at most `max_length` bytes are kept, the rest of a
  /// longer line is skipped.
  std::string ReadLine(size_t max_length = 255);
  /// True at the end of the file or when the next byte is 1Ah (also when not open).
  bool Eof();

  /// Moves the read position to byte `position` (taken as an unsigned 32-bit offset, as
  /// DOS does, so a negative value lands far past the end) and discards buffered input.
  /// On a file not open for reading the status becomes 104; when positioning fails the
  /// status takes the system's error code and the buffered input is kept.
  void Seek(int32_t position);
  /// The I/O status of the last Seek (0 when it succeeded).
  int io_status() const { return io_status_; }
  /// Why the last Open failed (the system's error; EISDIR for a directory), or why a read
  /// since ended the text early; 0 when neither. A FIFO or a socket, never read, is 0.
  int last_error() const { return last_error_; }

 private:
  uint8_t ReadCharSlow();
  /// Refills an empty buffer; false at the end of the file (or on a read error).
  bool Fill();

  const DosPaths& paths_;
  int fd_ = -1;
  bool regular_ = false;       // positioned by pread at file_position_, not by the descriptor
  uint64_t device_bytes_ = 0;  // read from a device since the open
  int io_status_ = 0;
  int last_error_ = 0;
  uint64_t file_position_ = 0;  // file offset of the byte after the buffered input
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool at_end_ = false;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_HOST_FILES_TEXT_FILE_H_
