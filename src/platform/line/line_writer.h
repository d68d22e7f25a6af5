#ifndef FOLIO_PLATFORM_LINE_LINE_WRITER_H_
#define FOLIO_PLATFORM_LINE_LINE_WRITER_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace folio {

/// The write side of a line, which never blocks in the system and never raises SIGPIPE: a
/// socket is sent to without waiting; any other file is written through a descriptor of its
/// own that does not block, where one can be opened (else through the line's own). A full
/// line shows as EAGAIN, so that the port waits for it in poll, where a hang-up or a request
/// to end the run can interrupt the wait.
class LineWriter {
 public:
  /// `out_fd` is the line's output descriptor, which stays open and keeps its flags.
  explicit LineWriter(int out_fd);
  ~LineWriter() { Close(); }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  /// One write: the count written, or -1 with errno set.
  ssize_t WriteSome(const uint8_t* data, size_t size);
  /// Closes the descriptor of its own, if it opened one; a write after fails (EBADF).
  void Close();

 private:
  int write_fd_;  // the same file as the line's output
  bool owns_write_fd_ = false;
  bool socket_ = false;
  bool terminal_ = false;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_LINE_WRITER_H_
