#include "door/door_kit.h"

#include "door/ansi_interpreter.h"
#include "door/carrier_watch.h"
#include "door/door_input.h"
#include "door/door_output.h"
#include "door/windows.h"

namespace folio {

// Each part uses only the ones built before it: the link, the carrier watch on it, the
// interpreters, the output, then the input and the windows. The kit owns the carrier's loss:
// it opens the carrier-loss window, which ends the run with exit code 5.
struct DoorKit::Impl {
  Impl(LocalConsole& console, FossilDriver& driver)
      : link(driver, console),
        carrier(link),
        door_ansi(console, &link),
        local_ansi(console, /*link=*/nullptr),
        output(console, link, door_ansi, local_ansi, carrier),
        input(console, link, carrier),
        windows(console, link, output, carrier) {
    carrier.set_loss_handler([this] {
      windows.FatalErrorWindow("User Dropped Carrier", "Returning to VirtualBBS", "", 5, 50);
    });
  }

  Link link;
  CarrierWatch carrier;
  AnsiInterpreter door_ansi;
  // The status-line writer never reaches the caller, not even with the position report
  // that an ESC [ 6 n in a user record's text would ask of its interpreter.
  AnsiInterpreter local_ansi;
  DoorOutput output;
  DoorInput input;
  Windows windows;
};

DoorKit::DoorKit(LocalConsole& console, FossilDriver& driver)
    : console_(console), impl_(std::make_unique<Impl>(console, driver)) {
  // The kit's start-up step: both interpreters start from Text; the link stays closed.
  impl_->door_ansi.AnsiReset();
  impl_->local_ansi.AnsiReset();
}

DoorKit::~DoorKit() = default;

LocalConsole& DoorKit::console() { return console_; }
Link& DoorKit::link() { return impl_->link; }

void DoorKit::DoorWrite(std::string_view text) { impl_->output.DoorWrite(text); }
void DoorKit::DoorWriteLn(std::string_view text) { impl_->output.DoorWriteLn(text); }
void DoorKit::DoorWritePieces(std::span<const CodedPiece> pieces) {
  impl_->output.DoorWritePieces(pieces);
}
void DoorKit::DoorWriteChar(uint8_t ch) { impl_->output.DoorWriteChar(ch); }
void DoorKit::DoorSetColor(uint8_t attr) { impl_->output.DoorSetColor(attr); }
void DoorKit::DoorGotoXY(int x, int y) { impl_->output.DoorGotoXY(x, y); }
void DoorKit::HideCursor() { impl_->output.HideCursor(); }
void DoorKit::LocalWrite(std::string_view text) { impl_->output.LocalWrite(text); }

bool DoorKit::CarrierDetect() { return impl_->link.FossilCarrier(); }
bool DoorKit::CarrierPresent() { return impl_->carrier.Present(); }
bool DoorKit::KeyWaiting() { return impl_->input.KeyWaiting(); }
uint8_t DoorKit::FetchKey() { return impl_->input.FetchKey(); }
uint8_t DoorKit::DoorReadKey() { return impl_->input.DoorReadKey(); }

void DoorKit::DrawBox(int x, int y, int width, int height, int scheme, bool shadow) {
  impl_->windows.DrawBox(x, y, width, height, scheme, shadow);
}

void DoorKit::FadeInText(int x, int y, std::string_view text, int delay, int scheme) {
  impl_->windows.FadeInText(x, y, text, delay, scheme);
}

void DoorKit::FatalErrorWindow(std::string_view line1, std::string_view line2,
                               std::string_view line3, int exit_code, int delay) {
  impl_->windows.FatalErrorWindow(line1, line2, line3, exit_code, delay);
}

AnsiInterpreter& DoorKit::door_ansi() { return impl_->door_ansi; }

}  // namespace folio
