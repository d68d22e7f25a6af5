#ifndef FOLIO_TESTS_E2E_TERMINAL_H_
#define FOLIO_TESTS_E2E_TERMINAL_H_

#include <string>
#include <string_view>

#include "screen.h"

struct VTerm;
struct VTermScreen;

namespace folio::e2e {

/// An independent 80x25 terminal emulator (libvterm) that renders the bytes it is fed.
class Terminal {
 public:
  enum class Input {
    /// UTF-8 text with xterm-style sequences: the local console's terminal.
    kUtf8,
    /// Code page 437 bytes with ANSI sequences: a caller's ANSI terminal. Bytes 80h-FFh
    /// are shown through their glyphs; ESC [ 2 J also homes the cursor, as ANSI
    /// terminals on PCs do.
    kCp437Ansi,
  };

  explicit Terminal(Input input);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Feed(std::string_view bytes);
  Screen Snapshot() const;
  /// What the terminal answered to queries (cursor position reports and the like) since the
  /// last call; a real terminal sends these back to the program.
  std::string TakeReplies();

 private:
  void FeedCp437(std::string_view bytes);
  void Write(std::string_view utf8);

  Input input_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string replies_;
  bool flags_[2] = {true, false};  ///< cursor visible, alternate screen showing
  // Tracks an escape sequence across Feed calls to spot ESC [ 2 J.
  int csi_state_ = 0;
  std::string csi_params_;
};

}  // namespace folio::e2e

#endif  // FOLIO_TESTS_E2E_TERMINAL_H_
