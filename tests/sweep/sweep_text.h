/*
 * Cuts spaces, but not tabs or line ends, from both ends of a string.
 */
#ifndef FOLIO_TESTS_SWEEP_SWEEP_TEXT_H_
#define FOLIO_TESTS_SWEEP_SWEEP_TEXT_H_

#include <string>

namespace folio::sweep {

inline std::string Trim(std::string text) {
  size_t first = text.find_first_not_of(' ');
  // Guards substr, which throws when given npos as start.
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace folio::sweep

#endif  // FOLIO_TESTS_SWEEP_SWEEP_TEXT_H_
