/*
 * Turns an unreadable file into one log line, leaving out missing files and names already
 * reported.
 */
#include "listing/passed_over.h"

#include <cerrno>
#include <cstring>

namespace folio {

void PassedOverFiles::Note(std::string_view dos_name, int error) {
  // With no report set the name is not remembered either, so a later call can still report it.
  if (error == ENOENT || error == ENOTDIR || !report_) return;
  std::string name(dos_name);
  if (reported_.contains(name)) return;
  if (reported_.size() < kMostRemembered) reported_.insert(std::move(name));
  std::string line = "folioscope: passed over ";
  line += dos_name;
  line += ": ";
  line += error != 0 ? std::strerror(error) : "it came up short";
  report_(line);
}

}  // namespace folio
