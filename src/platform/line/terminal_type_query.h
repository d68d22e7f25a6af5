#ifndef FOLIO_PLATFORM_LINE_TERMINAL_TYPE_QUERY_H_
#define FOLIO_PLATFORM_LINE_TERMINAL_TYPE_QUERY_H_

#include <chrono>
#include <string_view>

#include "platform/line/telnet_filter.h"

namespace folio {

/// The telnet exchange that chooses the character set of a line set to `kAuto`: the line
/// asks whether the client will tell its terminal type (kAsk), asks for the name once the
/// client says it will (Next's kSend), and waits for the answer at most kWait. A name that
/// IsCp437TerminalType does not know makes the line UTF-8; no answer, a refusal or a known
/// name keeps code page 437. The query decides (Next); Run leads the exchange on a line.
class TerminalTypeQuery {
 public:
  /// What the exchange needs of the line it runs on.
  class Line {
   public:
    /// Sends `bytes` now, waiting for the line to take them.
    virtual void Send(std::string_view bytes) = 0;
    /// Waits at most `ms` for the client's bytes and takes what came; false when the
    /// exchange must end now: the line is gone, a request to end came, or no room is left
    /// for the answer.
    virtual bool Await(int ms) = 0;
    /// What the line has taken from the client so far.
    virtual const TelnetInputFilter& filter() const = 0;

   protected:
    ~Line() = default;
  };

  /// The whole exchange on `line`: kAsk, kRequest once the client says it will tell,
  /// and the answer waited for until kWait has passed. True when the line is to be UTF-8.
  static bool Run(Line& line);

  static constexpr auto kWait = std::chrono::milliseconds(500);
  static constexpr std::string_view kAsk = kTelnetDoTerminalType;

  /// What the port does next, with what `filter` has taken from the client so far.
  enum class Step { kWait, kSend, kDone };
  Step Next(const TelnetInputFilter& filter);
  /// The bytes of kSend.
  static constexpr std::string_view kRequest = kTelnetSendTerminalType;

  /// Whether the answer that `filter` took makes the line UTF-8.
  static bool ChoosesUtf8(const TelnetInputFilter& filter);

 private:
  bool asked_name_ = false;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_TERMINAL_TYPE_QUERY_H_
