#ifndef FOLIO_LISTING_PASSED_OVER_H_
#define FOLIO_LISTING_PASSED_OVER_H_

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace folio {

/// The host's area files (.DAT, .BIN, ZIP.TXT) that the catalogue passes over because they
/// cannot be read: one line each for the host's log, so that a sysop learns why entries are
/// missing. A file that is not there at all is passed over in silence, as ever.
class PassedOverFiles {
 public:
  using Report = std::function<void(std::string_view line)>;

  /// Where the lines go; none: nowhere.
  void set_report(Report report) { report_ = std::move(report); }

  /// `dos_name` could not be opened or read, with the system's error `error` (0: it came
  /// up short). Reported once however often the same file is noted (an area's descriptions
  /// are opened once per entry, and the pre-pass and the scan both open its .DAT); a missing
  /// file (ENOENT, ENOTDIR) is not reported.
  void Note(std::string_view dos_name, int error);

 private:
  // A host with ever more unreadable files is remembered only up to this many; past it a
  // file may be reported twice, but memory stays bounded.
  static constexpr size_t kMostRemembered = 1024;

  Report report_;
  std::unordered_set<std::string> reported_;
};

}  // namespace folio

#endif  // FOLIO_LISTING_PASSED_OVER_H_
