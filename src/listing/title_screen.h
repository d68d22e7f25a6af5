#ifndef FOLIO_LISTING_TITLE_SCREEN_H_
#define FOLIO_LISTING_TITLE_SCREEN_H_

#include <string_view>

#include "door/door_output.h"

namespace folio {

inline constexpr int kTitleScreenTexts = 41;

/// Text `index` (0-based) of the title art.
std::string_view TitleScreenText(int index);

/// Draws the title art around the progress screen. The screen must be clear and the
/// cursor at column 1, row 4; afterwards it stands at column 1, row 21.
void DrawTitleScreen(DoorOutput& output);

}  // namespace folio

#endif  // FOLIO_LISTING_TITLE_SCREEN_H_
