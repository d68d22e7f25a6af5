/*
 * Runs a byte stream through libvterm and turns the resulting screen into PC characters and
 * colours. Feed passes UTF-8 straight to Write, while code page 437 input is converted by
 * FeedCp437 first. As libvterm parses, it calls back into the object's own members: OnOutput
 * collects its answers in replies_ until TakeReplies empties them, and OnTermProp keeps flags_
 * current. Snapshot reads cells, cursor and flags without changing the terminal.
 */
#include "terminal.h"

#include <vterm.h>

#include <stdexcept>
#include <utility>

namespace folio::e2e {
namespace {

// The 16 colours of a PC text screen, in PC order.
constexpr uint32_t kVgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// ANSI colour n (black, red, green, yellow, blue, magenta, cyan, white) as a PC colour.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Picks the smallest squared RGB distance; a tie keeps the lower index. For (0, 0, 205), colour 1
// is 35 away in blue, distance 1225, and beats colour 9 at 16950.
uint8_t NearestPcColour(uint8_t r, uint8_t g, uint8_t b) {
  int best = 0;
  long best_distance = -1;
  for (int i = 0; i < 16; ++i) {
    long dr = static_cast<long>((kVgaPalette[i] >> 16) & 0xFF) - r;
    long dg = static_cast<long>((kVgaPalette[i] >> 8) & 0xFF) - g;
    long db = static_cast<long>(kVgaPalette[i] & 0xFF) - b;
    long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return static_cast<uint8_t>(best);
}

uint8_t PcColour(const VTermScreen* screen, VTermColor colour, bool foreground) {
  // Default colours also carry a value of their own, so they are tested before it is looked at.
  if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) return 7;
  if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
    uint8_t idx = colour.indexed.idx;
    // The low three bits are reordered and the bright bit is kept: index 9, bright red, has 9 & 7
    // = 1, which maps to 4, and with 8 gives 12.
    return static_cast<uint8_t>(kAnsiToPc[idx & 7] | (idx & 8));
  }
  vterm_screen_convert_color_to_rgb(screen, &colour);
  return NearestPcColour(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* flags = static_cast<bool*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) flags[0] = value->boolean != 0;
  if (prop == VTERM_PROP_ALTSCREEN) flags[1] = value->boolean != 0;
  return 1;
}

void OnOutput(const char* s, size_t len, void* user) {
  static_cast<std::string*>(user)->append(s, len);
}

}  // namespace

Terminal::Terminal(Input input) : input_(input) {
  vt_ = vterm_new(kRows, kColumns);
  if (vt_ == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vt_, 1);
  // libvterm keeps this address and that of flags_, so the object must stay where it was built.
  vterm_output_set_callback(vt_, OnOutput, &replies_);
  screen_ = vterm_obtain_screen(vt_);
  static const VTermScreenCallbacks callbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = OnTermProp,
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  vterm_screen_set_callbacks(screen_, &callbacks, flags_);
  // Without this second buffer libvterm refuses the switch to the alternate screen.
  vterm_screen_enable_altscreen(screen_, 1);
  // Comes after the callbacks are set, so that the reset reports the visible cursor into
  // flags_[0].
  vterm_screen_reset(screen_, 1);
}

Terminal::~Terminal() { vterm_free(vt_); }

void Terminal::Feed(std::string_view bytes) {
  if (input_ == Input::kUtf8) {
    Write(bytes);
  } else {
    FeedCp437(bytes);
  }
}

// csi_state_ is 0 in plain text, 1 after ESC and 2 inside a CSI sequence. It lives in the object,
// so a sequence split between two calls is still recognised.
void Terminal::FeedCp437(std::string_view bytes) {
  std::string utf8;
  utf8.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x80) {
      AppendUtf8(utf8, Cp437ToUnicode(byte));
      continue;
    }
    utf8 += c;
    switch (csi_state_) {
      case 0:
        if (byte == 0x1B) csi_state_ = 1;
        break;
      case 1:
        csi_state_ = byte == '[' ? 2 : (byte == 0x1B ? 1 : 0);
        csi_params_.clear();
        break;
      default:
        if (byte == 0x1B) {
          csi_state_ = 1;
        } else if (byte >= 0x20 && byte <= 0x3F) {
          // The cap bounds memory; a cut-off list is 16 long and cannot be mistaken for "2".
          if (csi_params_.size() < 16) csi_params_ += c;
        } else if (byte >= 0x40 && byte <= 0x7E) {
          // A PC ANSI terminal homes the cursor when it clears the screen, but libvterm leaves it
          // in place. The home sequence follows the J already appended; ESC[J and ESC[0J pass
          // unchanged.
          if (byte == 'J' && csi_params_ == "2") utf8 += "\x1B[H";
          csi_state_ = 0;
        }
        break;
    }
  }
  Write(utf8);
}

void Terminal::Write(std::string_view utf8) {
  if (!utf8.empty()) vterm_input_write(vt_, utf8.data(), utf8.size());
}

Screen Terminal::Snapshot() const {
  Screen shot;
  for (int y = 1; y <= kRows; ++y) {
    for (int x = 1; x <= kColumns; ++x) {
      VTermScreenCell vc{};
      vterm_screen_get_cell(screen_, VTermPos{.row = y - 1, .col = x - 1}, &vc);
      Cell& cell = shot.CellAt(x, y);
      cell.ch = vc.chars[0] == 0 ? U' ' : static_cast<char32_t>(vc.chars[0]);
      cell.cp437 = UnicodeToCp437(cell.ch).value_or('?');
      cell.bold = vc.attrs.bold != 0;
      cell.blink = vc.attrs.blink != 0;
      cell.reverse = vc.attrs.reverse != 0;
      cell.fg = PcColour(screen_, vc.fg, true);
      cell.bg = PcColour(screen_, vc.bg, false);
      // Brightening precedes the swap, so it stays with the text colour: bold red on black in
      // reverse goes from 4 to 12, then shows as 0 on 12.
      if (cell.bold && cell.fg < 8) cell.fg = static_cast<uint8_t>(cell.fg + 8);
      if (cell.reverse) std::swap(cell.fg, cell.bg);
    }
  }
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  shot.cursor = Position{pos.col + 1, pos.row + 1};
  shot.cursor_visible = flags_[0];
  shot.altscreen = flags_[1];
  return shot;
}

std::string Terminal::TakeReplies() {
  std::string out;
  out.swap(replies_);
  return out;
}

}  // namespace folio::e2e
