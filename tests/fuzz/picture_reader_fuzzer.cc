// The watcher's reading of what comes over the door's socket, on arbitrary bytes, fed in
// two reads split where the input's first byte says: the split changes nothing, and what
// the watcher then draws of it is only text, colours, cursor moves and clearing. Every
// control byte in it is an ESC that starts a CSI sequence of those (or the bell of a
// beep), and no C1 control is among its characters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/console_devices/frame_renderer.h"
#include "platform/console_devices/watch_protocol.h"

using folio::fuzz::Check;

namespace {

// Whether `drawn` holds nothing but glyphs and the renderer's own CSI sequences: cursor
// position (H), erase (J), rendition (m), and the autowrap and cursor modes (h, l).
bool OnlyPicture(std::string_view drawn) {
  for (size_t i = 0; i < drawn.size(); ++i) {
    const auto byte = static_cast<uint8_t>(drawn[i]);
    if (byte == 0xC2 && i + 1 < drawn.size() && static_cast<uint8_t>(drawn[i + 1]) < 0xA0) {
      return false;  // U+0080 to U+009F
    }
    if (byte >= 0x20 && byte != 0x7F) continue;
    if (byte != 0x1B || i + 1 >= drawn.size() || drawn[i + 1] != '[') return false;
    size_t end = i + 2;
    while (end < drawn.size() &&
           std::string_view("0123456789;?").find(drawn[end]) != std::string_view::npos) {
      ++end;
    }
    if (end >= drawn.size() ||
        std::string_view("HJmhl").find(drawn[end]) == std::string_view::npos) {
      return false;
    }
    i = end;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = data[0] % size;
  folio::watch::PictureReader whole;
  whole.Feed(bytes);
  folio::watch::PictureReader parts;
  parts.Feed(bytes.substr(0, split));
  parts.Feed(bytes.substr(split));
  Check(whole.broken() == parts.broken(), "split changes whether the stream is broken");
  Check(whole.notice() == parts.notice(), "split changes the notice");
  Check(whole.frame().cells == parts.frame().cells, "split changes the cells");
  Check(whole.frame().cursor_x == parts.frame().cursor_x &&
            whole.frame().cursor_y == parts.frame().cursor_y &&
            whole.frame().cursor_hidden == parts.frame().cursor_hidden,
        "split changes the cursor");
  const folio::TerminalFrame& frame = whole.frame();
  Check(OnlyPicture(folio::Repaint(frame)), "a repaint draws more than the picture");
  Check(OnlyPicture(folio::Render(folio::BlankFrame(), frame)), "a frame draws more");
  return 0;
}
