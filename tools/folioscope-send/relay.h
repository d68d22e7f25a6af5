#ifndef FOLIO_TOOLS_FOLIOSCOPE_SEND_RELAY_H_
#define FOLIO_TOOLS_FOLIOSCOPE_SEND_RELAY_H_

// Joins sz to the caller's line: what sz writes goes to the caller (FFh doubled on a
// telnet line), what the caller sends goes to sz (the telnet commands taken out), until sz
// has finished or the send must give up.

#include <signal.h>

#include <chrono>
#include <functional>
#include <string>

#include "caller_line.h"
#include "platform/line/line_writer.h"
#include "platform/line/telnet_filter.h"
#include "sz_child.h"
#include "zmodem_watch.h"

namespace folio::send {

class Relay {
 public:
  enum class End {
    kSzFinished,  ///< sz closed its output, and all of it reached the line
    kNoAnswer,    ///< the caller's terminal did not answer the start in time
    kStalled,     ///< nothing moved either way for the time allowed
    kHungUp,      ///< the caller's line went down
    kSignal,      ///< a request to end (SIGTERM, SIGHUP, SIGINT)
  };

  /// `wait` bounds both the wait for the caller's terminal to answer and any silence of
  /// the line afterwards. `ending` says whether a request to end has come; `hung_up`
  /// whether the line's own hang-up signal has (the controlling terminal's SIGHUP).
  Relay(const CallerLine& line, SzChild& sz, std::chrono::milliseconds wait,
        std::function<bool()> ending, std::function<bool()> hung_up);

  /// Relays until one of the ends above. Signals that ask to end are expected blocked
  /// outside this call: its waits take them.
  End Run();

  const ZmodemWatch& watch() const { return watch_; }
  /// sz's output has ended (it has finished or died), whatever the line did after.
  bool sz_finished() const { return sz_finished_; }
  /// Sends ZMODEM's abort to the caller, so that a terminal still receiving stops; only
  /// what the line takes at once.
  void CancelCaller();

 private:
  /// Each moves bytes one way; false when the caller's line has gone.
  bool ReadCaller();
  bool WriteCaller();
  void ReadSz();
  void WriteSz();

  const CallerLine& line_;
  SzChild& sz_;
  std::chrono::milliseconds wait_;
  std::function<bool()> ending_;
  std::function<bool()> hung_up_;
  LineWriter writer_;
  TelnetInputFilter telnet_;
  ZmodemWatch watch_;
  std::string to_caller_;
  std::string to_sz_;
  bool sz_input_open_ = true;
  bool sz_finished_ = false;
  std::chrono::steady_clock::time_point last_move_;
};

}  // namespace folio::send

#endif  // FOLIO_TOOLS_FOLIOSCOPE_SEND_RELAY_H_
