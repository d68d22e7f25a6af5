/*
 * Turns screen pictures into a byte stream of typed messages and turns such a stream back into
 * pictures. Each message is one type byte followed by a payload whose length the type alone fixes,
 * so no length is sent. The sending functions compare or copy frames into row messages and close
 * them with a cursor message. The reader collects bytes until a message is whole, applies rows to
 * a hidden frame and publishes it when the cursor message arrives. The version message has to come
 * first.
 */
#include "platform/console_devices/watch_protocol.h"

#include <algorithm>

namespace folio::watch {

namespace {

constexpr char kVersionType = 'V';
constexpr char kRowType = 'R';
constexpr char kCursorType = 'C';
constexpr char kBeepType = 'B';
constexpr char kTakenOverType = 'T';
constexpr char kEndedType = 'E';

constexpr size_t kRowCells = kScreenColumns * 2;

// The payload size of a message of type `type`; -1 for a type that does not exist.
int PayloadSize(char type) {
  switch (type) {
    case kVersionType:
      return 1;
    case kRowType:
      // The row number, then a character and an attribute for each cell: with 80 columns, 161
      // bytes after the type.
      return 1 + static_cast<int>(kRowCells);
    case kCursorType:
      return 3;
    case kBeepType:
    case kTakenOverType:
    case kEndedType:
      return 0;
    default:
      return -1;
  }
}

bool RowDiffers(const TerminalFrame& a, const TerminalFrame& b, int y) {
  // Rows count from 1 and cells from 0: with 80 columns, row 2 starts at cell 80.
  const size_t start = static_cast<size_t>(y - 1) * kScreenColumns;
  for (size_t i = start; i < start + kScreenColumns; ++i) {
    if (!(a.cells[i] == b.cells[i])) return true;
  }
  return false;
}

void AppendRow(std::string& out, const TerminalFrame& frame, int y) {
  out += kRowType;
  out += static_cast<char>(y);
  const size_t start = static_cast<size_t>(y - 1) * kScreenColumns;
  for (size_t i = start; i < start + kScreenColumns; ++i) {
    out += static_cast<char>(frame.cells[i].ch);
    out += static_cast<char>(frame.cells[i].attr);
  }
}

void AppendCursor(std::string& out, const TerminalFrame& frame) {
  out += kCursorType;
  out += static_cast<char>(frame.cursor_x);
  out += static_cast<char>(frame.cursor_y);
  out += static_cast<char>(frame.cursor_hidden ? 1 : 0);
}

}  // namespace

std::string VersionMessage() { return {kVersionType, static_cast<char>(kVersion)}; }

std::string FrameMessages(const TerminalFrame& shown, const TerminalFrame& current) {
  std::string out;
  for (int y = 1; y <= kScreenRows; ++y) {
    if (RowDiffers(shown, current, y)) AppendRow(out, current, y);
  }
  // Changed rows need a cursor message even if the cursor stayed put, since the reader shows them
  // only then. Equal frames give an empty string.
  if (!out.empty() || shown.cursor_x != current.cursor_x || shown.cursor_y != current.cursor_y ||
      shown.cursor_hidden != current.cursor_hidden) {
    AppendCursor(out, current);
  }
  return out;
}

std::string WholeFrameMessages(const TerminalFrame& current) {
  std::string out;
  for (int y = 1; y <= kScreenRows; ++y) AppendRow(out, current, y);
  AppendCursor(out, current);
  return out;
}

std::string BeepMessage() { return std::string(1, kBeepType); }

std::string NoticeMessage(Notice notice) {
  switch (notice) {
    case Notice::kTakenOver:
      return std::string(1, kTakenOverType);
    case Notice::kEnded:
      return std::string(1, kEndedType);
    case Notice::kNone:
      break;
  }
  return {};
}

// A message may be split across calls: message_ keeps the part received so far. After a notice or
// a broken message, further bytes are ignored.
void PictureReader::Feed(std::string_view bytes) {
  while (!bytes.empty() && !broken_ && notice_ == Notice::kNone) {
    if (message_.empty()) {
      message_ += bytes.front();
      bytes.remove_prefix(1);
      // Checked before the size is used below, where -1 would wrap round as a size_t.
      if (PayloadSize(message_[0]) < 0) {
        broken_ = true;
        return;
      }
    }
    const size_t whole = 1 + static_cast<size_t>(PayloadSize(message_[0]));
    // Zero for a message without payload, which is then dispatched at once.
    const size_t take = std::min(whole - message_.size(), bytes.size());
    message_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (message_.size() < whole) return;
    broken_ = !Dispatch();
    message_.clear();
  }
}

bool PictureReader::Dispatch() {
  const char type = message_[0];
  // Through uint8_t, so that an attribute such as 0x9F reads as 159 even where char is signed.
  const auto byte = [this](size_t i) { return static_cast<uint8_t>(message_[i]); };
  if (!versioned_) {
    versioned_ = type == kVersionType && byte(1) == kVersion;
    return versioned_;
  }
  switch (type) {
    case kRowType: {
      const int y = byte(1);
      // Keeps the cell index below inside the grid whatever the peer sends.
      if (y < 1 || y > kScreenRows) return false;
      const size_t start = static_cast<size_t>(y - 1) * kScreenColumns;
      for (size_t x = 0; x < kScreenColumns; ++x) {
        building_.cells[start + x] = Cell{byte(2 + 2 * x), byte(3 + 2 * x)};
      }
      return true;
    }
    case kCursorType:
      if (byte(1) < 1 || byte(1) > kScreenColumns || byte(2) < 1 || byte(2) > kScreenRows ||
          byte(3) > 1) {
        return false;
      }
      building_.cursor_x = byte(1);
      building_.cursor_y = byte(2);
      building_.cursor_hidden = byte(3) == 1;
      // Rows reach frame_ only here, so a half-received picture is never seen.
      frame_ = building_;
      fresh_ = true;
      return true;
    case kBeepType:
      beep_ = true;
      return true;
    case kTakenOverType:
      notice_ = Notice::kTakenOver;
      return true;
    case kEndedType:
      notice_ = Notice::kEnded;
      return true;
    default:
      return false;  // a second version message
  }
}

}  // namespace folio::watch
