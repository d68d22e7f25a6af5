#ifndef FOLIO_LISTING_PASSED_OVER_H_
#define FOLIO_LISTING_PASSED_OVER_H_

#include <functional>
#include <string>
#include <string_view>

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
  /// up short). Reported once while the same file is noted again and again (an area's
  /// descriptions are opened once per entry); a missing file (ENOENT, ENOTDIR) is not.
  void Note(std::string_view dos_name, int error);

 private:
  Report report_;
  std::string last_;  // the file noted last
};

}  // namespace folio

#endif  // FOLIO_LISTING_PASSED_OVER_H_
