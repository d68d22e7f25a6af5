#ifndef FOLIO_PLATFORM_HOST_FILES_TEXT_WRITER_H_
#define FOLIO_PLATFORM_HOST_FILES_TEXT_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace folio {

class DosPaths;

/// A text file created (or emptied) for writing through a buffer. Every failure ends the
/// program with a run-time I/O error (RunTimeError): the create, any write, the final
/// flush and the close, so a full disk never passes silently. Lines end with CR LF.
///
/// Several doors share the main directory, so a file is never written through a symbolic
/// link (run-time error 40, ELOOP) nor emptied while it has other names too, as a host
/// file linked into its place would (run-time error 31, EMLINK).
class TextWriter {
 public:
  static constexpr size_t kBufferSize = 64 * 1024;

  explicit TextWriter(const DosPaths& paths);
  /// Writes out what is buffered and closes, reporting nothing: a run that ends early
  /// (a fatal window, a lost carrier) leaves the file with everything written so far. A
  /// file created with CreateWhole is removed instead; a claim is given up.
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  /// Creates or empties the file (permissions 0644). `dos_name` also names the file in
  /// error messages, as given. A writer that is still open is closed first.
  void Create(std::string_view dos_name);
  /// Creates an already resolved host path; `display_name` names it in error messages.
  void CreateHost(const std::string& host_path, std::string_view display_name);
  /// As Create, and the file is claimed for as long as this writer lives, also after
  /// Close: a writer elsewhere that claims it meanwhile (a second run of the door for the
  /// same node) ends with run-time error 16 (EBUSY) before anything is emptied.
  void CreateClaimed(std::string_view dos_name);
  /// The file is written under a temporary name of this process's own beside it and put
  /// in place by Close, replacing what stood under the name; a write that fails, or a
  /// writer that is never closed, leaves nothing under the name and no temporary. What
  /// stands under the name must be a file (a link: run-time error 40, ELOOP; a directory:
  /// 21, EISDIR; anything else: 6, ENXIO).
  void CreateWhole(std::string_view dos_name);
  void Write(std::string_view text);
  void WriteLine(std::string_view text);  // text, then CR LF

  /// For a line built in place: room for up to `max_length` characters (at most
  /// kMaxLineLength), straight in the buffer when it has room for them and the line end.
  /// EndLine then ends the line after the `length` characters written there, as WriteLine
  /// would; nothing else may be written in between. The file is written in the same
  /// blocks either way.
  char* BeginLine(size_t max_length) {
    if (fd_ >= 0 && buffer_.size() - used_ >= max_length + 2) {
      line_in_place_ = true;
      return buffer_.data() + used_;
    }
    line_in_place_ = false;
    return spill_line_;
  }
  void EndLine(size_t length) {
    if (!line_in_place_) {
      WriteLine({spill_line_, length});
      return;
    }
    char* end = buffer_.data() + used_ + length;
    end[0] = '\r';
    end[1] = '\n';
    used_ += length + 2;
  }
  static constexpr size_t kMaxLineLength = 255;
  /// Writes out the buffer and closes; closing a closed writer does nothing.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  enum class Kind { kPlain, kClaimed, kWhole };

  void Open(const std::string& host_path, Kind kind);
  void FlushBuffer();
  /// Puts the temporary of CreateWhole in place.
  void PutInPlace();
  void DropTemporary();
  /// Drops the file without reporting and throws the run-time error for `errno_value`.
  [[noreturn]] void Fail(int errno_value);

  const DosPaths& paths_;
  int fd_ = -1;
  int claim_fd_ = -1;  // holds the claim of CreateClaimed
  std::string name_;
  std::string target_;     // CreateWhole: the host path the file is put in place at
  std::string temporary_;  // CreateWhole: where it is written meanwhile
  std::vector<char> buffer_;
  size_t used_ = 0;
  bool line_in_place_ = false;
  char spill_line_[kMaxLineLength];  // a line begun when the buffer had no room for it
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_HOST_FILES_TEXT_WRITER_H_
