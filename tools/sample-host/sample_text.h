#ifndef FOLIO_TOOLS_SAMPLE_HOST_SAMPLE_TEXT_H_
#define FOLIO_TOOLS_SAMPLE_HOST_SAMPLE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace folio::host {

/// splitmix64: small, fast and the same on every platform, so a seed names one host.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  /// A number in [0, n); n > 0.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }

 private:
  uint64_t state_;
};

/// Plausible names and descriptions, made into one reused buffer: every view returned
/// stays valid until the next call on the same object.
class SampleText {
 public:
  explicit SampleText(Rng& rng) : rng_(rng) {}

  /// An 8.3 DOS file name such as "QMODEM42.ZIP".
  std::string_view FileName();
  /// "First Last", at most 25 characters.
  std::string_view PersonName();
  /// A description of `lines` lines of 3 to `width` characters (exactly `width` when
  /// `full`), each ending CR LF; no line starts with a blank. `width` is at least 10.
  std::string_view Description(int lines, size_t width, bool full = false);
  /// A title of at most 32 characters for area number `index` (from 0).
  std::string_view AreaTitle(int index);
  std::string_view BoardName();

 private:
  std::string_view Pick(const std::string_view* words, size_t count);
  void Append(std::string_view text);

  Rng& rng_;
  char buffer_[4096];
  size_t used_ = 0;
};

}  // namespace folio::host

#endif  // FOLIO_TOOLS_SAMPLE_HOST_SAMPLE_TEXT_H_
