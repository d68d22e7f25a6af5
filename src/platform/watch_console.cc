#include "platform/watch_console.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/console_time.h"

namespace folio {

WatchConsole::WatchConsole(IdleGate& gate, std::unique_ptr<ConsoleSocket> socket)
    : gate_(gate), socket_(std::move(socket)) {
  current_ = BlankFrame();
  shown_ = current_;
  guard_.SetSocketPath(socket_->path());
  gate_.Watch(socket_->fd());
  gate_.SetBreakCheck([this] {
    if (break_signal_.Waiting() || termination_signal_.Waiting()) return true;
    PollKeys(true);
    return keys_ != nullptr && keys_->BreakWaiting();
  });
  gate_.SetSignalCheck([this] { return break_signal_.Waiting() || termination_signal_.Waiting(); });
  gate_.AddWaitListener(this);
  last_frame_ms_ = CoarseNowMs();
}

WatchConsole::~WatchConsole() {
  gate_.RemoveWaitListener(this);
  gate_.SetBreakCheck(nullptr);
  gate_.SetSignalCheck(nullptr);
  Flush();
  Detach();
  gate_.Unwatch(socket_->fd());
  guard_.SetSocketPath("");  // the socket removes its own path, and only if still its own
  socket_.reset();
}

void WatchConsole::InitialScreen(CellGrid& cells, int& cursor_x, int& cursor_y) {
  cells = current_.cells;
  cursor_x = current_.cursor_x;
  cursor_y = current_.cursor_y;
}

void WatchConsole::Changed(const CellGrid& cells, int cursor_x, int cursor_y) {
  source_ = &cells;
  current_.cursor_x = cursor_x;
  current_.cursor_y = cursor_y;
  dirty_ = true;
  gate_.Touch();
  if (CoarseNowMs() - last_frame_ms_ >= kFrameIntervalMs) Flush();
}

void WatchConsole::SyncCells() {
  if (source_ != nullptr) current_.cells = *source_;
}

void WatchConsole::Flush() {
  SyncCells();
  source_ = nullptr;
  if (!dirty_ && beeps_ == 0) return;
  if (attached()) {
    std::string frame = dirty_ ? Render(shown_, current_) : std::string();
    if (beeps_ > 0) frame += '\a';  // beeps within one frame sound as one
    Send(frame);
    shown_ = current_;
  }
  dirty_ = false;
  beeps_ = 0;
  last_frame_ms_ = CoarseNowMs();
}

void WatchConsole::HideCursor() {
  current_.cursor_hidden = true;
  dirty_ = true;
}

void WatchConsole::Beep() { ++beeps_; }

void WatchConsole::PollKeys(bool force) {
  if (keys_ != nullptr) keys_->Poll(force);
  CheckWatchers(force);
}

bool WatchConsole::KeyPressed() {
  if (dirty_ && CoarseNowMs() - last_frame_ms_ >= kFrameIntervalMs) Flush();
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

void WatchConsole::LendTerminal(bool lent) {
  if (!lent && keys_ != nullptr) keys_->Discard();
}

void WatchConsole::CheckWatchers(bool force) {
  if (keys_ != nullptr && keys_->at_end() && !keys_->HasKey() && !keys_->BreakWaiting()) {
    Detach();  // the watcher hung up; its last keys have been taken
  }
  int64_t now = CoarseNowMs();
  if (!force && now == last_check_ms_) return;
  last_check_ms_ = now;
  // The newest watcher wins: one left open on a forgotten terminal does not lock the
  // sysop out.
  for (int fd = socket_->Accept(); fd >= 0; fd = socket_->Accept()) Attach(fd);
}

void WatchConsole::Attach(int fd) {
  Detach();
  watcher_fd_ = fd;
  keys_ = std::make_unique<KeyReader>(gate_, fd, /*utf8=*/true);
  SyncCells();
  shown_ = current_;
  Send(Repaint(current_));
}

void WatchConsole::Detach() {
  keys_.reset();  // unwatches the descriptor
  if (watcher_fd_ >= 0) close(watcher_fd_);
  watcher_fd_ = -1;
}

void WatchConsole::Send(std::string_view bytes) {
  while (!bytes.empty() && attached()) {
    ssize_t n = send(watcher_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(bytes.size())) {
      // A frame cut short would leave the watcher's terminal in the middle of a sequence:
      // let it go and repaint at its next attach.
      Detach();
      return;
    }
    bytes = {};
  }
  gate_.Touch();
}

}  // namespace folio
