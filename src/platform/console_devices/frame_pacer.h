#ifndef FOLIO_PLATFORM_CONSOLE_DEVICES_FRAME_PACER_H_
#define FOLIO_PLATFORM_CONSOLE_DEVICES_FRAME_PACER_H_

#include <cstdint>
#include <string>

#include "platform/console_devices/console_time.h"
#include "platform/console_devices/frame_renderer.h"

namespace folio {

/// The picture a console draws from, and when the next frame is due: the console's model
/// says what changed, the pacer keeps the frame and hands out the bytes of one frame at a
/// time, at most one every kFrameIntervalMs while the program is busy, so that drawing
/// never costs a system call per character. The console decides where the bytes go.
class FramePacer {
 public:
  static constexpr int kFrameIntervalMs = 10;

  FramePacer() : current_(BlankFrame()), last_frame_ms_(CoarseNowMs()) {}

  /// The model's cells and cursor changed (the cells are read at the next Sync); true when
  /// a frame is due now.
  bool Changed(const CellGrid& cells, int cursor_x, int cursor_y) {
    source_ = &cells;
    current_.cursor_x = cursor_x;
    current_.cursor_y = cursor_y;
    dirty_ = true;
    return CoarseNowMs() - last_frame_ms_ >= kFrameIntervalMs;
  }
  void HideCursor() {
    current_.cursor_hidden = true;
    dirty_ = true;
  }
  void Beep() { ++beeps_; }

  /// Whether a change waits and the interval since the last frame has passed.
  bool Due() const { return dirty_ && CoarseNowMs() - last_frame_ms_ >= kFrameIntervalMs; }
  /// Takes in the model's cells: current() is then the whole picture.
  void Sync() {
    if (source_ != nullptr) current_.cells = *source_;
    source_ = nullptr;
  }
  const TerminalFrame& current() const { return current_; }
  /// Whether a change or a beep waits to be drawn.
  bool Pending() const { return dirty_ || beeps_ > 0; }
  /// Whether a beep waits, for a console that sends the picture rather than its bytes.
  bool Beeping() const { return beeps_ > 0; }
  /// The bytes that turn a screen showing `shown` into current() (beeps within one frame
  /// sound as one bell); nothing is pending afterwards. Sync first.
  std::string TakeFrame(const TerminalFrame& shown) {
    std::string frame = dirty_ ? Render(shown, current_) : std::string();
    if (beeps_ > 0) frame += '\a';
    Drop();
    return frame;
  }
  /// Nothing is pending, with nothing drawn (nobody to draw for).
  void Drop() {
    dirty_ = false;
    beeps_ = 0;
    last_frame_ms_ = CoarseNowMs();
  }

 private:
  TerminalFrame current_;
  const CellGrid* source_ = nullptr;
  bool dirty_ = false;
  int beeps_ = 0;
  int64_t last_frame_ms_;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_DEVICES_FRAME_PACER_H_
