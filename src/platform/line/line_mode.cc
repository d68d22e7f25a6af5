#include "platform/line/line_mode.h"

#include <unistd.h>

namespace folio {
namespace {

// Set by SIGHUP while a port on the controlling terminal is open: the line hung up.
volatile sig_atomic_t hangup_signalled = 0;

void OnHangupSignal(int) { hangup_signalled = 1; }

bool IsControllingTerminal(int fd) {
  pid_t session = tcgetsid(fd);
  return session != -1 && session == getsid(0);
}

}  // namespace

LineMode::LineMode(int fd, const Options& options) : fd_(fd) {
  if (options.device != Device::kKept) MakeRaw(options.device == Device::kSerial);
  if (options.hangup == Hangup::kWhenControlling && IsControllingTerminal(fd_)) CatchHangup();
}

void LineMode::MakeRaw(bool serial) {
  termios mode{};
  if (tcgetattr(fd_, &mode) != 0) return;
  saved_termios_ = mode;
  cfmakeraw(&mode);  // leaves the speed alone
  if (serial) {
    // DTR stays raised for the host after the door: no hang-up when the line closes.
    saved_termios_->c_cflag &= ~HUPCL;
    mode.c_cflag = (mode.c_cflag | CLOCAL | CREAD) & ~HUPCL;
  }
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &mode);
}

void LineMode::CatchHangup() {
  struct sigaction action {};
  action.sa_handler = OnHangupSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction old_action {};
  hangup_signalled = 0;
  if (sigaction(SIGHUP, &action, &old_action) == 0) saved_sighup_ = old_action;
}

void LineMode::Restore() {
  if (saved_termios_) tcsetattr(fd_, TCSANOW, &*saved_termios_);
  if (saved_sighup_) sigaction(SIGHUP, &*saved_sighup_, nullptr);
  saved_termios_.reset();
  saved_sighup_.reset();
}

bool LineMode::HangupSignalled() const { return saved_sighup_ && hangup_signalled; }

}  // namespace folio
