#ifndef FOLIO_PLATFORM_RUNTIME_DESCRIPTORS_H_
#define FOLIO_PLATFORM_RUNTIME_DESCRIPTORS_H_

#include <cstddef>

namespace folio {

/// Whether two descriptors reach the same file: the same device for character devices
/// (two opens of one terminal), else the same inode.
bool SameOpenFile(int a, int b);

/// One write(2) that cannot end the process with SIGPIPE: the signal is held while writing
/// and a SIGPIPE this write raised is taken back before release. The count written, or -1
/// with errno set (EPIPE for a reader that has gone), as write(2) gives it.
std::ptrdiff_t WriteWithoutSigpipe(int fd, const void* data, size_t size);

}  // namespace folio

#endif  // FOLIO_PLATFORM_RUNTIME_DESCRIPTORS_H_
