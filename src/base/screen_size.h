#ifndef FOLIO_BASE_SCREEN_SIZE_H_
#define FOLIO_BASE_SCREEN_SIZE_H_

namespace folio {

/// The PC text screen every layer draws on: 80 columns, 25 rows, both counted from 1.
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

}  // namespace folio

#endif  // FOLIO_BASE_SCREEN_SIZE_H_
