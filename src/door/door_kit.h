#ifndef FOLIO_DOOR_DOOR_KIT_H_
#define FOLIO_DOOR_DOOR_KIT_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "console/local_console.h"
#include "door/ansi_interpreter.h"
#include "door/coded_text.h"
#include "door/link.h"
#include "platform/fossil_driver.h"

namespace folio {

/// The door I/O kit: everything the sysop and the caller see passes through it, and the
/// caller's connection is watched here. Owns the link, the two local ANSI interpreters
/// (one for DoorWrite, one for LocalWrite), the output engine and the input side; the rest
/// of the program holds one DoorKit.
///
/// This header is the contract used by the rest of the program; the implementation may
/// delegate to components of its own (carrier_watch.h, door_output.h, ansi_interpreter.h,
/// door_input.h, windows.h).
class DoorKit {
 public:
  DoorKit(LocalConsole& console, FossilDriver& driver);
  ~DoorKit();
  DoorKit(const DoorKit&) = delete;
  DoorKit& operator=(const DoorKit&) = delete;

  LocalConsole& console();
  Link& link();
  /// The interpreter DoorWrite feeds; its form-feed and bell hooks may be set.
  AnsiInterpreter& door_ansi();

  // Output to both sides, with pipe and control-C colour codes.
  void DoorWrite(std::string_view text);
  void DoorWriteLn(std::string_view text);
  /// A coded text taken apart beforehand (see CodedText), as DoorWrite of the text.
  void DoorWritePieces(std::span<const CodedPiece> pieces);
  void DoorWriteChar(uint8_t ch);
  void DoorSetColor(uint8_t attr);
  void DoorGotoXY(int x, int y);
  /// Local only: cursor off.
  void HideCursor();
  /// Local only, status-line colour codes, through the second interpreter.
  void LocalWrite(std::string_view text);

  // Input and the carrier watch.
  bool CarrierDetect();
  /// True while the caller is connected (and always while the link is closed); when the
  /// carrier is gone it closes the link and shows the carrier-loss window (exit 5).
  bool CarrierPresent();
  bool KeyWaiting();
  uint8_t FetchKey();
  uint8_t DoorReadKey();

  // Boxes, fading texts and the fatal-error window (drawn with local cursor placing).
  void DrawBox(int x, int y, int width, int height, int scheme, bool shadow);
  void FadeInText(int x, int y, std::string_view text, int delay, int scheme);
  /// Shows the animated window and throws ProgramEnd(exit_code). Never returns.
  [[noreturn]] void FatalErrorWindow(std::string_view line1, std::string_view line2,
                                     std::string_view line3, int exit_code, int delay);

 private:
  struct Impl;
  LocalConsole& console_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace folio

#endif  // FOLIO_DOOR_DOOR_KIT_H_
