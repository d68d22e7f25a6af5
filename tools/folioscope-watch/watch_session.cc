/*
 * Joins a door's socket to this terminal in one poll loop. ReadDoor feeds reader_, Compose turns
 * its latest frame into pending_ and WriteTerminal drains that; the other way, ReadKeys fills
 * keys_ and SendKeys empties it. A new frame is composed only when pending_ is empty, and shown_
 * then holds the frame those bytes lead to, as the base for the next difference.
 */
#include "watch_session.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace folio::watcher {

namespace {

constexpr char kDetachKey = 0x1D;  // Ctrl-]
// A terminal is written in pieces of this size, so that a signal finds the session
// between two writes soon even on a slow terminal.
constexpr size_t kTerminalPiece = 4096;

// These errors mean "not now": the caller keeps its state and tries again after a later poll.
bool Retry() { return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

WatchSession::WatchSession(int door, int in, int out, TerminalGuard& guard, SessionSignals signals)
    : door_(door),
      in_(in),
      out_(out),
      guard_(guard),
      signals_(signals),
      shown_(BlankFrame()),
      keys_(watch::kHello) {}

End WatchSession::Run() {
  for (;;) {
    if (*signals_.stop != 0) return End::kSignal;
    if (*signals_.resized != 0) {
      *signals_.resized = 0;
      repaint_ = true;
    }
    if (guard_.TakeContinued()) repaint_ = true;
    if (reader_.broken()) return End::kNotADoor;  // and nothing of it is drawn
    Compose();
    if (detach_) {
      SendKeys();  // what was typed before Ctrl-], if the door takes it now
      return End::kDetached;
    }
    // Compose has just run, so an empty pending_ means that the last frame is fully written; until
    // then the door's end waits, and its final picture is not cut off.
    if (pending_.empty()) {
      if (reader_.notice() == watch::Notice::kTakenOver) return End::kTakenOver;
      if (reader_.notice() == watch::Notice::kEnded) return End::kDoorEnded;
      if (door_ended_) return End::kDoorGone;
    }
    const bool take_keys = keys_.size() < kMaxWaitingKeys;
    const short door_events =
        static_cast<short>((door_ended_ ? 0 : POLLIN) | (keys_.empty() ? 0 : POLLOUT));
    // poll skips a negative descriptor. Asking for no events would not be enough, as a hang-up or
    // error is reported even unasked and would wake the loop at once.
    pollfd fds[3] = {{take_keys ? in_ : -1, POLLIN, 0},
                     {door_events != 0 ? door_ : -1, door_events, 0},
                     {pending_.empty() ? -1 : out_, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return End::kTerminalGone;
    }
    // A hang-up also goes to ReadDoor, since bytes may still be waiting; only read's own result
    // marks the end.
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) ReadDoor();
    if (fds[1].revents & POLLOUT) SendKeys();
    if (fds[2].revents != 0 && !WriteTerminal()) return End::kTerminalGone;
    if (fds[0].revents != 0 && !ReadKeys()) return End::kTerminalGone;
  }
}

void WatchSession::Compose() {
  if (!pending_.empty()) return;  // the terminal has not taken the last frame yet
  const bool fresh = reader_.TakeFrame();
  const bool beep = reader_.TakeBeep();
  if (!started_ && !fresh) return;  // nothing to show yet
  // A repaint needs no fresh frame, as it draws the whole of the current one; otherwise only the
  // difference from shown_ is sent.
  if (!started_ || repaint_) {
    pending_ = Repaint(reader_.frame());
    started_ = true;
    repaint_ = false;
  } else if (fresh) {
    pending_ = Render(shown_, reader_.frame());
  }
  if (beep) pending_ += '\a';
  shown_ = reader_.frame();
  written_ = 0;
}

void WatchSession::ReadDoor() {
  // One read for each poll, so that a busy door cannot keep the keys and signals from their turn.
  char buffer[65536];
  ssize_t n = read(door_, buffer, sizeof buffer);
  if (n < 0 && Retry()) return;
  if (n <= 0) {
    door_ended_ = true;
    return;
  }
  reader_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
}

void WatchSession::SendKeys() {
  if (keys_.empty() || door_ended_) return;
  ssize_t n = send(door_, keys_.data(), keys_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0 && Retry()) return;
  if (n < 0) {
    door_ended_ = true;  // what it sent last is still read
    keys_.clear();
    return;
  }
  // The door may take only a part; the rest stays in front for the next time.
  keys_.erase(0, static_cast<size_t>(n));
}

bool WatchSession::WriteTerminal() {
  // With 10000 bytes pending and every write taken whole, the pieces are 4096, 4096 and 1808.
  const size_t size = std::min(kTerminalPiece, pending_.size() - written_);
  ssize_t n = write(out_, pending_.data() + written_, size);
  if (n < 0 && Retry()) return true;
  if (n <= 0) return false;
  written_ += static_cast<size_t>(n);
  if (written_ == pending_.size()) {
    pending_.clear();
    written_ = 0;
  }
  return true;
}

bool WatchSession::ReadKeys() {
  char buffer[256];
  // Never 0, because Run polls the keyboard only below kMaxWaitingKeys; a read of no bytes would
  // return 0 and look like a terminal that has gone. With 4000 bytes waiting, 96 are read.
  const size_t room = std::min(sizeof buffer, kMaxWaitingKeys - keys_.size());
  ssize_t n = read(in_, buffer, room);
  if (n < 0 && Retry()) return true;
  if (n <= 0) return false;
  std::string_view typed(buffer, static_cast<size_t>(n));
  const size_t detach = typed.find(kDetachKey);
  // Without a Ctrl-] the whole piece is kept; with one, only what stands before it, so "ab",
  // Ctrl-], "cd" leaves "ab" for the door.
  keys_.append(typed.substr(0, detach));
  detach_ = detach != std::string_view::npos;
  return true;
}

}  // namespace folio::watcher
