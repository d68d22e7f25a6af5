#ifndef FOLIO_TESTS_E2E_CALLER_H_
#define FOLIO_TESTS_E2E_CALLER_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door_process.h"
#include "pump.h"
#include "screen.h"
#include "terminal.h"

namespace folio::e2e {

/// A caller on a loopback TCP connection with an ANSI terminal: what the door sends is
/// code page 437 with ANSI sequences (or UTF-8, for a line set to carry it), rendered by an
/// independent terminal emulator.
class Caller : public PumpSource {
 public:
  enum class Drop {
    kClose,  ///< an orderly close (FIN)
    kReset,  ///< an abortive close (RST, SO_LINGER 0): a line that drops dead
  };

  explicit Caller(int port, Terminal::Input input = Terminal::Input::kCp437Ansi)
      : port_(port), terminal_(input) {}
  ~Caller() override;
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  /// Dials until something listens on the port, pumping `also` (the door) meanwhile; at most
  /// `timeout`, and no longer once `give_up()` is true (the door has ended, say).
  bool Connect(std::chrono::milliseconds timeout, std::vector<PumpSource*> also = {},
               const std::function<bool()>& give_up = nullptr);

  /// The port to dial, once the door has reported it.
  void set_port(int port) { port_ = port; }

  /// > 0: the system holds at most about `bytes` received bytes for this caller (SO_RCVBUF,
  /// set before dialling).
  void set_receive_buffer(int bytes) { receive_buffer_ = bytes; }

  /// The line speaks telnet: commands are not shown on the terminal (Received keeps them).
  void set_telnet(bool telnet) { telnet_ = telnet; }

  /// Takes an already connected socket as this caller's line (no dialling).
  void Adopt(int fd);
  /// Gives the line up, unread bytes and all, to whatever goes on with it (a caller's file
  /// transfer program): the connected socket, which is the taker's to close.
  int Release() { return std::exchange(fd_, -1); }

  /// Hangs up once `bytes` bytes have been received in all (at once when already there);
  /// no byte beyond them is read.
  void DropAfter(size_t bytes, Drop how = Drop::kClose);
  /// Hangs up as soon as the screen, looked at after every chunk received, shows what
  /// `seen` looks for: a door far ahead of a slow caller cannot carry the screen past it
  /// within one pump.
  void DropWhen(std::function<bool(const Screen&)> seen, Drop how = Drop::kClose);
  /// Hangs up now.
  void DropNow(Drop how = Drop::kClose);

  /// Sends bytes from the caller's keyboard. False when the line is down.
  bool SendBytes(std::string_view bytes);
  bool SendKey(Key key) { return SendBytes(KeyBytes(key)); }

  bool Connected() const { return fd_ >= 0; }
  /// The door closed its side (end of stream or reset seen).
  bool PeerClosed() const { return peer_closed_; }
  /// We hung up (DropNow or DropAfter).
  bool Dropped() const { return dropped_; }

  Screen CallerScreen() const { return terminal_.Snapshot(); }
  /// Every byte received, as sent.
  const std::string& Received() const { return received_; }

  int PollFd() const override { return fd_; }
  void Pump() override;

 private:
  void Hangup(Drop how);
  std::string StripTelnet(std::string_view bytes);

  enum class TelnetState { kData, kIac, kOption, kSub, kSubIac };

  int port_;
  int fd_ = -1;
  bool peer_closed_ = false;
  bool dropped_ = false;
  size_t drop_after_ = std::numeric_limits<size_t>::max();
  Drop drop_how_ = Drop::kClose;
  std::function<bool(const Screen&)> drop_when_;
  Terminal terminal_;
  bool telnet_ = false;
  int receive_buffer_ = 0;
  TelnetState telnet_state_ = TelnetState::kData;
  std::string received_;
};

}  // namespace folio::e2e

#endif  // FOLIO_TESTS_E2E_CALLER_H_
