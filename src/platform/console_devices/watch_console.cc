#include "platform/console_devices/watch_console.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/console_devices/console_time.h"
#include "platform/console_devices/watch_protocol.h"

namespace folio {

WatchConsole::WatchConsole(IdleGate& gate, std::unique_ptr<ConsoleSocket> socket)
    : gate_(gate), socket_(std::move(socket)) {
  shown_ = pacer_.current();
  guard_.SetSocketPath(socket_->path());
  gate_.Watch(socket_->fd());
  gate_.SetBreakCheck([this] {
    if (break_signal_.Waiting() || termination_signal_.Waiting()) return true;
    PollKeys(true);
    return keys_ != nullptr && keys_->BreakWaiting();
  });
  gate_.SetSignalCheck([this] { return break_signal_.Waiting() || termination_signal_.Waiting(); });
  gate_.AddWaitListener(this);
}

WatchConsole::~WatchConsole() {
  gate_.RemoveWaitListener(this);
  gate_.SetBreakCheck(nullptr);
  gate_.SetSignalCheck(nullptr);
  Flush();
  if (attached()) Send(watch::NoticeMessage(watch::Notice::kEnded));
  Detach();
  for (const Newcomer& newcomer : newcomers_) {
    gate_.Unwatch(newcomer.fd);
    close(newcomer.fd);
  }
  gate_.Unwatch(socket_->fd());
  guard_.SetSocketPath("");  // the socket removes its own path, and only if still its own
  socket_.reset();
}

void WatchConsole::InitialScreen(CellGrid& cells, int& cursor_x, int& cursor_y) {
  cells = pacer_.current().cells;
  cursor_x = pacer_.current().cursor_x;
  cursor_y = pacer_.current().cursor_y;
}

void WatchConsole::Changed(const CellGrid& cells, int cursor_x, int cursor_y) {
  gate_.Touch();
  if (pacer_.Changed(cells, cursor_x, cursor_y)) Flush();
}

void WatchConsole::Flush() {
  pacer_.Sync();
  if (!pacer_.Pending()) return;
  if (!attached()) {
    pacer_.Drop();
    return;
  }
  std::string messages = watch::FrameMessages(shown_, pacer_.current());
  if (pacer_.Beeping()) messages += watch::BeepMessage();
  pacer_.Drop();
  shown_ = pacer_.current();
  Send(messages);
}

void WatchConsole::HideCursor() { pacer_.HideCursor(); }

void WatchConsole::Beep() { pacer_.Beep(); }

void WatchConsole::PollKeys(bool force) {
  if (keys_ != nullptr) keys_->Poll(force);
  CheckWatchers(force);
}

bool WatchConsole::KeyPressed() {
  if (pacer_.Due()) Flush();
  guard_.TakeContinued();  // nothing of a terminal here to set up again
  PollKeys(false);
  if (keys_ != nullptr && keys_->HasKey()) return true;
  bool waited = gate_.IdlePoll();  // draws what is pending before it sleeps
  PollKeys(waited);
  return keys_ != nullptr && keys_->HasKey();
}

uint8_t WatchConsole::ReadKey() {
  while (!KeyPressed()) {
  }
  return keys_->PopKey();
}

void WatchConsole::DiscardKeys() {
  if (keys_ != nullptr) keys_->Discard();
}

void WatchConsole::Delay(int milliseconds) {
  Flush();
  gate_.RecordWait();  // time given away: the next key test is not idle
  SleepMs(milliseconds);
}

bool WatchConsole::TakeBreak() {
  if (break_signal_.Take()) return true;
  PollKeys(false);
  return keys_ != nullptr && keys_->TakeBreak();
}

bool WatchConsole::KeyboardGone() {
  PollKeys(false);
  return keys_ == nullptr || (keys_->at_end() && !keys_->HasKey());
}

int WatchConsole::KeysFd() const {
  // A full queue reads nothing: its descriptor would wake the wait for the child at once.
  return keys_ != nullptr && keys_->reading() ? watcher_fd_ : -1;
}

bool WatchConsole::TakeChildInterrupt() {
  if (keys_ == nullptr) return false;
  keys_->Poll(true);
  bool interrupt = false;
  while (keys_->TakeBreak()) interrupt = true;
  return interrupt;
}

void WatchConsole::CheckWatchers(bool force) {
  if (keys_ != nullptr && keys_->at_end() && !keys_->HasKey() && !keys_->BreakWaiting()) {
    Detach();  // the watcher hung up; its last keys have been taken
  }
  int64_t now = CoarseNowMs();
  if (!force && now == last_check_ms_) return;
  last_check_ms_ = now;
  AcceptNewcomers();
  // The newest watcher wins: one left open on a forgotten terminal does not lock the
  // sysop out.
  std::erase_if(newcomers_, [this](Newcomer& newcomer) { return Greet(newcomer); });
}

void WatchConsole::AcceptNewcomers() {
  for (int fd = socket_->Accept(); fd >= 0; fd = socket_->Accept()) {
    if (newcomers_.size() == kMaxNewcomers) {
      gate_.Unwatch(newcomers_.front().fd);
      close(newcomers_.front().fd);
      newcomers_.erase(newcomers_.begin());
    }
    newcomers_.push_back({fd, 0});
    gate_.Watch(fd);  // its greeting ends an idle wait
  }
}

bool WatchConsole::Greet(Newcomer& newcomer) {
  char said[watch::kHello.size()];
  // No more than the greeting: the keys that follow it are the watcher's reader's.
  ssize_t n = recv(newcomer.fd, said, watch::kHello.size() - newcomer.said, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
  const bool fits = n > 0 && watch::kHello.substr(newcomer.said, static_cast<size_t>(n)) ==
                                 std::string_view(said, static_cast<size_t>(n));
  if (fits) {
    newcomer.said += static_cast<size_t>(n);
    if (newcomer.said < watch::kHello.size()) return false;
  }
  gate_.Unwatch(newcomer.fd);
  if (!fits) {
    close(newcomer.fd);  // gone before it said anything (a probe), or not a watcher
    return true;
  }
  Attach(newcomer.fd);
  return true;
}

void WatchConsole::Attach(int fd) {
  if (attached()) Send(watch::NoticeMessage(watch::Notice::kTakenOver));
  Detach();
  watcher_fd_ = fd;
  keys_ = std::make_unique<KeyReader>(gate_, fd, /*utf8=*/true);
  pacer_.Sync();
  shown_ = pacer_.current();
  Send(watch::VersionMessage() + watch::WholeFrameMessages(shown_));
}

void WatchConsole::Detach() {
  keys_.reset();  // unwatches the descriptor
  if (watcher_fd_ >= 0) close(watcher_fd_);
  watcher_fd_ = -1;
}

void WatchConsole::Send(std::string_view bytes) {
  if (bytes.empty()) return;
  while (!bytes.empty() && attached()) {
    ssize_t n = send(watcher_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(bytes.size())) {
      // A message cut short would leave the watcher in the middle of it: let it go, and
      // send it the whole picture at its next attach.
      Detach();
      return;
    }
    bytes = {};
  }
  gate_.Touch();
}

}  // namespace folio
