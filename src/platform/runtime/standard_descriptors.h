#ifndef FOLIO_PLATFORM_RUNTIME_STANDARD_DESCRIPTORS_H_
#define FOLIO_PLATFORM_RUNTIME_STANDARD_DESCRIPTORS_H_

#include <string>

namespace folio {

/// The standard descriptors (0, 1, 2) that were closed when the program started.
class ClosedStandardDescriptors {
 public:
  bool Has(int fd) const { return fd >= 0 && fd <= 2 && (mask_ & (1u << fd)) != 0; }
  bool Empty() const { return mask_ == 0; }
  void Add(int fd) { mask_ |= 1u << fd; }

 private:
  unsigned mask_ = 0;
};

/// Puts /dev/null on every standard descriptor that is closed, as daemons and setuid
/// programs do before anything else: otherwise the program's own files would take those
/// numbers, and whatever is meant for standard output or error (the host's log, a screen)
/// would land in them. Gives the descriptors that were closed.
ClosedStandardDescriptors OccupyClosedStandardDescriptors();

/// "standard input", "standard output" or "standard error" for 0, 1 and 2.
std::string StandardDescriptorName(int fd);

}  // namespace folio

#endif  // FOLIO_PLATFORM_RUNTIME_STANDARD_DESCRIPTORS_H_
