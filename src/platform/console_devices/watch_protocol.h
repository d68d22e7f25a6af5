#ifndef FOLIO_PLATFORM_CONSOLE_DEVICES_WATCH_PROTOCOL_H_
#define FOLIO_PLATFORM_CONSOLE_DEVICES_WATCH_PROTOCOL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console_devices/frame_renderer.h"

namespace folio::watch {

/// What goes over the sysop's view's socket. The door sends its picture, never terminal
/// bytes: the watcher draws it with its own renderer, so nothing the door (or whatever
/// serves the socket) sends can reach the sysop's terminal as anything but text, colours
/// and cursor moves. The watcher sends its terminal's keys, as the terminal sent them.
///
/// A watcher says kHello first: a connection that has not said it (a second door's check
/// whether the socket is in use, say) is not a watcher and takes nothing over. The door
/// answers with kVersion, then frames: the rows that changed (all of them the first time)
/// and the cursor, which ends a frame. Every message is one type byte and a payload of a
/// fixed size:
///
///   'V' version (1 byte)          'R' row y (1..25), then 80 cells of character, attribute
///   'C' cursor x, y, hidden (0/1) 'B' beep (none)
///   'T' taken over by another watcher (none)   'E' the door has ended (none)
inline constexpr std::string_view kHello = "folioscope-watch 1\n";
inline constexpr uint8_t kVersion = 1;

enum class Notice { kNone, kTakenOver, kEnded };

/// The door's first message to a watcher that said kHello.
std::string VersionMessage();
/// The messages that turn a watcher showing `shown` into one showing `current`: the rows
/// that differ and, when anything changed, the cursor that ends the frame. Empty when
/// nothing changed.
std::string FrameMessages(const TerminalFrame& shown, const TerminalFrame& current);
/// All of `current`, for a watcher that has just attached.
std::string WholeFrameMessages(const TerminalFrame& current);
std::string BeepMessage();
std::string NoticeMessage(Notice notice);

/// The watcher's reading of what the door sends: frames, beeps and the door's last word,
/// from bytes that arrive in pieces of any size. Only the latest whole frame is kept, so a
/// watcher that falls behind draws the present, not a backlog.
class PictureReader {
 public:
  PictureReader() : building_(BlankFrame()), frame_(BlankFrame()) {}

  /// Takes bytes from the door. Once broken (not the messages above, a row or cursor out
  /// of the screen, another version) or after a notice, the rest is ignored.
  void Feed(std::string_view bytes);
  bool broken() const { return broken_; }
  Notice notice() const { return notice_; }
  /// The latest whole frame, and whether it arrived since the last TakeFrame.
  const TerminalFrame& frame() const { return frame_; }
  bool TakeFrame() {
    const bool fresh = fresh_;
    fresh_ = false;
    return fresh;
  }
  bool TakeBeep() {
    const bool beep = beep_;
    beep_ = false;
    return beep;
  }

 private:
  /// Acts on the message in message_ once it is whole; false when it is not valid.
  bool Dispatch();

  std::string message_;  // the unfinished message, its type byte first
  bool versioned_ = false;
  bool broken_ = false;
  Notice notice_ = Notice::kNone;
  TerminalFrame building_;
  TerminalFrame frame_;
  bool fresh_ = false;
  bool beep_ = false;
};

}  // namespace folio::watch

#endif  // FOLIO_PLATFORM_CONSOLE_DEVICES_WATCH_PROTOCOL_H_
