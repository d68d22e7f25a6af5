#include "door/door_output.h"

#include <algorithm>

namespace folio {
namespace {

constexpr uint8_t kControlC = 0x03;
constexpr uint8_t kPipe = '|';
constexpr uint8_t kCarriageReturn = 0x0D;

// Console colour (0-7) to ANSI colour number.
constexpr uint8_t kConsoleToAnsi[8] = {30, 34, 32, 36, 31, 35, 33, 37};

constexpr void AppendNumber(SgrSequence& seq, int n) {
  seq.bytes[seq.size++] = ';';
  if (n >= 10) seq.bytes[seq.size++] = static_cast<char>('0' + n / 10);
  seq.bytes[seq.size++] = static_cast<char>('0' + n % 10);
}

// Writes `value` in decimal at `out` (at most 6 bytes); returns the end.
char* PutDecimal(char* out, int16_t value) {
  int rest = value;
  if (rest < 0) {
    *out++ = '-';
    rest = -rest;
  }
  char digits[5];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

constexpr SgrSequence BuildSgrSequence(uint8_t attr) {
  SgrSequence seq;
  seq.bytes[seq.size++] = '\x1B';
  seq.bytes[seq.size++] = '[';
  seq.bytes[seq.size++] = '0';
  const int fore = attr & 7;
  if (fore != 7) AppendNumber(seq, kConsoleToAnsi[fore]);
  const int back = (attr >> 4) & 7;
  if (back != 0) AppendNumber(seq, kConsoleToAnsi[back] + 10);
  if (attr & 0x08) AppendNumber(seq, 1);
  if (attr & 0x80) AppendNumber(seq, 5);
  seq.bytes[seq.size++] = 'm';
  return seq;
}

// Every colour change looks its sequence up instead of building it.
constexpr auto kSgrSequences = [] {
  std::array<SgrSequence, 256> table{};
  for (int attr = 0; attr < 256; ++attr) table[attr] = BuildSgrSequence(static_cast<uint8_t>(attr));
  return table;
}();

// Pieces taken apart beforehand, read as a CodedText is.
class PieceList {
 public:
  explicit PieceList(std::span<const CodedPiece> pieces) : pieces_(pieces) {}
  const CodedPiece* Next() { return next_ == pieces_.size() ? nullptr : &pieces_[next_++]; }
  void Skip(size_t count) { next_ += count; }

 private:
  std::span<const CodedPiece> pieces_;
  size_t next_ = 0;
};

// ESC "[" row ";" column "H", written into `out`.
std::string_view CursorSequence(int16_t column, int16_t row, CursorChars& out) {
  char* end = out.data();
  *end++ = '\x1B';
  *end++ = '[';
  end = PutDecimal(end, row);
  *end++ = ';';
  end = PutDecimal(end, column);
  *end++ = 'H';
  return {out.data(), static_cast<size_t>(end - out.data())};
}

}  // namespace

const SgrSequence& MakeSgrSequence(uint8_t attr) { return kSgrSequences[attr]; }

inline void DoorOutput::ShowText(std::string_view run) {
  if (break_tested_) {
    console_.WriteTested(run);
  } else {
    console_.Write(run);
    break_tested_ = true;
  }
}

inline void DoorOutput::ShowLineEnd() {
  if (break_tested_) {
    console_.EndLineTested();
  } else {
    console_.WriteLine("");
    break_tested_ = true;
  }
}

inline void DoorOutput::SendToCaller(std::string_view bytes) {
  // With no line open every carrier test answers yes and no byte goes anywhere.
  const size_t sent = link_.FossilPutBlock(bytes);
  if (sent < bytes.size()) [[unlikely]]
    SendAfterStop(bytes.substr(sent));
}

inline void DoorOutput::EndLine() {
  ShowLineEnd();
  if (carrier_.Present()) link_.FossilPutString("\r\n");
}

void DoorOutput::DoorWrite(std::string_view text) { WriteCoded(text, false); }

void DoorOutput::WriteCoded(std::string_view text, bool append_cr) {
  CodedText coded(text, append_cr);
  WritePieces(coded);
}

template <typename Pieces>
void DoorOutput::WritePieces(Pieces& pieces) {
  break_tested_ = false;
  if (!link_.is_open() && door_ansi_.InText()) ShowLocalOnly(pieces);
  while (const CodedPiece* piece = pieces.Next()) WritePiece(*piece);
}

void DoorOutput::WritePiece(const CodedPiece& piece) {
  switch (piece.kind) {
    case CodedPiece::Kind::kColor:
      DoorSetColor(piece.value);
      break;
    case CodedPiece::Kind::kPlain:
      WritePlain(piece.text);
      break;
    case CodedPiece::Kind::kLineEnd:
      EndLine();
      break;
    case CodedPiece::Kind::kControl:
      DoorWriteChar(piece.value);
      break;
  }
}

inline size_t DoorOutput::WriteWithLine(std::span<const CodedPiece> pieces) {
  size_t written = 0;
  // A carrier loss found while sending runs its handler, which may write; should that leave
  // a sequence begun, the rest goes piece by piece.
  for (; written < pieces.size() && door_ansi_.InText(); ++written) {
    const CodedPiece& piece = pieces[written];
    if (piece.kind == CodedPiece::Kind::kColor) {
      console_.set_attr(piece.value);
      door_ansi_.ShowColorSequence(piece.value);
      SendToCaller(kSgrSequences[piece.value].view());
    } else if (piece.kind == CodedPiece::Kind::kPlain) {
      ShowText(piece.text);
      SendToCaller(piece.text);
    } else if (piece.kind == CodedPiece::Kind::kLineEnd) {
      EndLine();
    } else {
      break;
    }
  }
  return written;
}

void DoorOutput::DoorWritePieces(std::span<const CodedPiece> pieces) {
  PieceList list(pieces);
  break_tested_ = false;
  if (door_ansi_.InText()) {
    if (link_.is_open()) {
      list.Skip(WriteWithLine(pieces));
    } else {
      ShowLocalOnly(list);
    }
  }
  while (const CodedPiece* piece = list.Next()) WritePiece(*piece);
}

template <typename Pieces>
void DoorOutput::ShowLocalOnly(Pieces& pieces) {
  // Colours, plain runs and line ends are only cells in their colours here: written as one
  // batch, up to the first byte that the interpreter acts on.
  int last_color = -1;
  const CodedPiece* piece;
  {
    LocalConsole::Batch batch(console_);
    while ((piece = pieces.Next()) != nullptr && piece->kind != CodedPiece::Kind::kControl) {
      if (piece->kind == CodedPiece::Kind::kColor) {
        batch.set_attr(piece->value);
        last_color = piece->value;
      } else if (piece->kind == CodedPiece::Kind::kPlain) {
        batch.Write(piece->text);
      } else {
        batch.EndLine();
      }
    }
  }
  // Only the last colour sequence counts for the interpreter's bright and reverse state.
  if (last_color >= 0) door_ansi_.ShowColorSequence(static_cast<uint8_t>(last_color));
  if (piece != nullptr) WritePiece(*piece);  // the first that the interpreter acts on
}

void DoorOutput::WritePlain(std::string_view run) {
  ShowPlain(run);
  SendToCaller(run);
}

void DoorOutput::ShowPlain(std::string_view run) {
  // Outside a sequence the interpreter would write the run to the console as it is.
  if (door_ansi_.InText()) {
    ShowText(run);
  } else {
    door_ansi_.AnsiFeedText(run);
  }
}

void DoorOutput::SendAfterStop(std::string_view bytes) {
  for (;;) {
    // The block stopped at a byte that found the carrier gone. Its test, made again here,
    // reports the loss (the link closes) or finds the carrier back and sends it.
    if (carrier_.Present()) link_.FossilPutChar(static_cast<uint8_t>(bytes.front()));
    bytes.remove_prefix(1);
    if (!link_.is_open() || bytes.empty()) return;
    bytes.remove_prefix(link_.FossilPutBlock(bytes));
    if (bytes.empty()) return;
  }
}

void DoorOutput::DoorWriteLn(std::string_view text) { WriteCoded(text, true); }

void DoorOutput::DoorWriteChar(uint8_t ch) {
  door_ansi_.AnsiFeed(ch);
  if (carrier_.Present()) link_.FossilPutChar(ch);
}

void DoorOutput::DoorSetColor(uint8_t attr) {
  console_.set_attr(attr);
  const SgrSequence& seq = kSgrSequences[attr];
  // The interpreter takes a colour sequence whole when it is not inside another one.
  if (door_ansi_.ShowColorSequence(attr)) {
    SendToCaller(seq.view());
  } else {
    DoorWrite(seq.view());
  }
}

void DoorOutput::MoveBothSides(int x, int y) {
  const auto column = static_cast<int16_t>(x);
  const auto row = static_cast<int16_t>(y);
  if (!door_ansi_.ShowCursorSequence(column, row)) {
    CursorChars chars;  // its own: a text's bytes are read while it is written
    DoorWrite(CursorSequence(column, row, chars));
  } else if (link_.is_open()) {
    SendToCaller(CallerCursorSequence(column, row));  // only a caller needs the bytes
  }
}

inline std::string_view DoorOutput::CallerCursorSequence(int16_t column, int16_t row) {
  if (column != sent_cursor_.column || row != sent_cursor_.row) [[unlikely]] {
    sent_cursor_.column = column;
    sent_cursor_.row = row;
    sent_cursor_.size = CursorSequence(column, row, sent_cursor_.bytes).size();
  }
  return {sent_cursor_.bytes.data(), sent_cursor_.size};
}

void DoorOutput::HideCursor() { console_.HideCursor(); }

void DoorOutput::LocalWrite(std::string_view text) {
  if (text.size() > kMaxDoorText) text = text.substr(0, kMaxDoorText);
  size_t pos = 0;
  while (pos < text.size()) {
    const uint8_t c = static_cast<uint8_t>(text[pos++]);
    if (c == kControlC || c == kPipe) {
      // An unknown character drops only the prefix and is taken as the next byte.
      if (pos == text.size()) break;
      const int attr = StatusLineColor(static_cast<uint8_t>(text[pos]));
      if (attr >= 0) {
        ++pos;
        LocalSetColor(static_cast<uint8_t>(attr));
      }
    } else if (c == kCarriageReturn) {
      console_.WriteLine("");
    } else {
      local_ansi_.AnsiFeed(c);
    }
  }
}

void DoorOutput::LocalSetColor(uint8_t attr) {
  console_.set_attr(attr);
  const SgrSequence& seq = MakeSgrSequence(attr);
  for (char b : seq.view()) local_ansi_.AnsiFeed(static_cast<uint8_t>(b));
}

}  // namespace folio
