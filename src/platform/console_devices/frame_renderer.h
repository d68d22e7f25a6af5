#ifndef FOLIO_PLATFORM_CONSOLE_DEVICES_FRAME_RENDERER_H_
#define FOLIO_PLATFORM_CONSOLE_DEVICES_FRAME_RENDERER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console_devices/console_device.h"

namespace folio {

/// What a terminal shows: the cells, where the cursor is and whether it is hidden.
struct TerminalFrame {
  CellGrid cells{};
  int cursor_x = 1;
  int cursor_y = 1;
  bool cursor_hidden = false;
};

/// The frame a terminal shows right after ScreenStart: blank light grey on black, the
/// cursor at (1,1) and shown.
TerminalFrame BlankFrame();

/// The SGR sequence that selects PC attribute `attr` (16 foreground colours, 8 background
/// colours, blink), starting from a reset so it does not depend on earlier renditions.
std::string SgrFor(uint8_t attr);

/// How a terminal is written to. The local console's terminal takes UTF-8 and colours of
/// its own; a caller's line takes what the door itself sends a caller.
struct RenderDialect {
  /// Glyphs as their code page 437 bytes (a caller's line gives them its own form), not
  /// as UTF-8.
  bool cp437_glyphs = false;
  /// Colours as the door's own sequences (reset, foreground, background, bright as bold,
  /// blink: ESC "[0;33;41;1m"), not as the console's bright colours.
  bool door_colours = false;
  /// The terminal wraps after column 80 and scrolls after the last cell, so that cell is
  /// never drawn (a caller's bottom row stays the door's to write).
  bool last_cell_scrolls = false;
};

/// The dialect of a caller's line.
inline constexpr RenderDialect kCallerDialect{true, true, true};

/// As Render, appended to `out` in `dialect`; returns the attribute of the rendition the
/// terminal is left in, or -1 when nothing was drawn (the rendition is then as before).
int RenderInto(const TerminalFrame& last, const TerminalFrame& current,
               const RenderDialect& dialect, std::string& out);

/// The door's colour sequence for `attr`, appended to `out`: ESC "[0", then the foreground
/// unless light grey, the background unless black, "1" when bright, "5" when blinking, "m".
void AppendDoorSgr(std::string& out, uint8_t attr);

/// The escape string that turns a terminal showing `last` into one showing `current`:
/// only changed cells are drawn, and the terminal cursor ends at current's cursor. Expects
/// autowrap off and the terminal cursor at last's cursor; assumes nothing of the rendition.
/// A pure function: the same frames give the same bytes whatever the bytes are sent to.
std::string Render(const TerminalFrame& last, const TerminalFrame& current);

/// Brings any terminal to BlankFrame: autowrap off, the screen cleared to light grey on
/// black, the cursor home. With `show_cursor`, the cursor is shown too (for a terminal
/// whose state is not known, one that joins while the program runs).
std::string ScreenStart(bool show_cursor);

/// The whole of `current` for a terminal in an unknown state: ScreenStart and then every
/// cell that differs from the blank frame.
std::string Repaint(const TerminalFrame& current);

/// Leaves a terminal showing `frame` with the cursor at the start of the first row below
/// everything it shows, in the terminal's own colours, so that what the shell writes next
/// lands under the picture. Only a picture that reaches the bottom row is moved, one row up.
std::string BelowPicture(const TerminalFrame& frame);
/// The last row (1-based) that shows anything: a glyph other than a blank, or a
/// background; 0 for a blank screen.
int LastRowShown(const TerminalFrame& frame);

/// Gives a terminal back after ScreenStart: rendition reset, autowrap on, cursor shown.
/// The picture stays; nothing is scrolled or erased.
inline constexpr std::string_view kScreenEnd = "\x1b[0m\x1b[?7h\x1b[?25h";

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_DEVICES_FRAME_RENDERER_H_
