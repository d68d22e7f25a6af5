#ifndef FOLIO_TOOLS_SAMPLE_HOST_AWKWARD_AREAS_H_
#define FOLIO_TOOLS_SAMPLE_HOST_AWKWARD_AREAS_H_

// The awkward but valid areas of --awkward: other area types, high and negative levels,
// missing, empty and partial data files, a description past the end of its file, and an
// area of odd entries (sizes, names, offsets and lengths a reader must cope with).

#include <cstdint>
#include <string>
#include <string_view>

#include "area_files.h"
#include "sample_text.h"

namespace folio::host {

/// What an area's DATABASE.CFG record says.
struct AreaFields {
  std::string_view base;
  std::string path;
  std::string_view title;
  int16_t level;
  char type;
};

/// How many awkward areas there are.
int AwkwardAreaCount();

/// The record of awkward area `index` (from 0).
AreaFields AwkwardAreaRecord(int index);

/// Writes (or removes) the files of awkward area `index` in the areas' folder `dir`.
void WriteAwkwardAreaFiles(int index, const std::string& dir, AreaFiles& files, SampleText& text);

}  // namespace folio::host

#endif  // FOLIO_TOOLS_SAMPLE_HOST_AWKWARD_AREAS_H_
