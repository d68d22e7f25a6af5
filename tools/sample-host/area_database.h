#ifndef FOLIO_TOOLS_SAMPLE_HOST_AREA_DATABASE_H_
#define FOLIO_TOOLS_SAMPLE_HOST_AREA_DATABASE_H_

#include "sample_host.h"
#include "sample_text.h"

namespace folio::host {

/// Writes DATABASE.CFG and every area's files into the areas' path (which exists): the
/// ordinary areas with the entries spread over them, and with `options.awkward` the
/// awkward areas between them and a trailing partial record. Names and texts come from
/// `text` (and `rng`, which it draws on). Counts the areas and entries in `summary`.
void WriteAreaDatabase(const HostOptions& options, Rng& rng, SampleText& text,
                       HostSummary& summary);

}  // namespace folio::host

#endif  // FOLIO_TOOLS_SAMPLE_HOST_AREA_DATABASE_H_
