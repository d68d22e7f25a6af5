#include "door/door_output.h"

#include <algorithm>

namespace folio {
namespace {

constexpr uint8_t kControlC = 0x03;
constexpr uint8_t kPipe = '|';
constexpr uint8_t kCarriageReturn = 0x0D;

// Console colour (0-7) to ANSI colour number.
constexpr uint8_t kConsoleToAnsi[8] = {30, 34, 32, 36, 31, 35, 33, 37};

// Bytes that neither the output engine nor the interpreter give a meaning of their own;
// from a table, as every byte of every text is looked up.
constexpr auto kPlainBytes = [] {
  std::array<bool, 256> table{};
  table.fill(true);
  for (uint8_t c :
       {kControlC, kPipe, kCarriageReturn, uint8_t{0x1B}, uint8_t{0x0C}, uint8_t{0x07}}) {
    table[c] = false;
  }
  return table;
}();

bool IsPlain(uint8_t c) { return kPlainBytes[c]; }

uint8_t FoldUpper(uint8_t ch) { return (ch >= 'a' && ch <= 'z') ? ch - ('a' - 'A') : ch; }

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

using CursorChars = std::array<char, 16>;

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

}  // namespace

int PipeColor(uint8_t letter) {
  // The letters in attribute order: b is 01h, ..., W is 0Fh; the background is black.
  static constexpr auto kTable = [] {
    constexpr std::string_view kLetters = "bgcrmywDBGCRMYW";
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (size_t i = 0; i < kLetters.size(); ++i) {
      table[static_cast<uint8_t>(kLetters[i])] = static_cast<int8_t>(i + 1);
    }
    return table;
  }();
  return kTable[letter];
}

int ControlCColor(uint8_t ch) {
  static constexpr uint8_t kDigits[10] = {0x07, 0x0B, 0x0E, 0x05, 0x1F,
                                          0x02, 0x0C, 0x09, 0x06, 0x03};
  static constexpr uint8_t kLetters[26] = {0x0A, 0x0D, 0x4F, 0x4E, 0x1B, 0x1A, 0x2B, 0x6C, 0x6B,
                                           0x1E, 0x19, 0x17, 0x5F, 0x30, 0x70, 0x71, 0x7F, 0x7C,
                                           0x73, 0x70, 0x0F, 0x40, 0x10, 0x50, 0x2F, 0x3F};
  ch = FoldUpper(ch);
  if (ch == '-') return 0x08;
  if (ch >= '0' && ch <= '9') return kDigits[ch - '0'];
  if (ch >= 'A' && ch <= 'Z') return kLetters[ch - 'A'];
  return -1;
}

int StatusLineColor(uint8_t ch) {
  ch = FoldUpper(ch);
  const bool in_table =
      ch == '-' || (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || ch == 'O' || ch == 'U';
  return in_table ? ControlCColor(ch) : -1;
}

const SgrSequence& MakeSgrSequence(uint8_t attr) { return kSgrSequences[attr]; }

void DoorOutput::DoorWrite(std::string_view text) { WriteCoded(text, false); }

void DoorOutput::WriteCoded(std::string_view text, bool append_cr) {
  if (text.size() > kMaxDoorText) text = text.substr(0, kMaxDoorText);
  // The CR follows the text as one more character, inside the length limit, so a code
  // prefix at the end of the text sees it as its code character.
  const size_t length = std::min(text.size() + (append_cr ? 1 : 0), kMaxDoorText);
  const auto at = [text](size_t i) {
    return i < text.size() ? static_cast<uint8_t>(text[i]) : kCarriageReturn;
  };
  size_t pos = 0;
  while (pos < length) {
    const uint8_t c = at(pos++);
    if (c == kControlC) {
      if (pos == length) break;
      const int attr = ControlCColor(at(pos++));
      if (attr >= 0) DoorSetColor(static_cast<uint8_t>(attr));
    } else if (c == kPipe) {
      // An unknown letter drops only the pipe; the letter is taken as the next byte.
      if (pos == length) break;
      const int attr = PipeColor(at(pos));
      if (attr >= 0) {
        ++pos;
        DoorSetColor(static_cast<uint8_t>(attr));
      }
    } else if (c == kCarriageReturn) {
      EndLine();
    } else if (!IsPlain(c)) {
      DoorWriteChar(c);
    } else {
      // A run of plain bytes goes to the console as one write; the caller still gets
      // every byte after its own carrier test.
      const size_t start = pos - 1;
      const size_t end = std::min(length, text.size());
      while (pos < end && IsPlain(static_cast<uint8_t>(text[pos]))) ++pos;
      WritePlain(text.substr(start, pos - start));
    }
  }
}

void DoorOutput::WritePlain(std::string_view run) {
  door_ansi_.AnsiFeedText(run);
  SendToCaller(run);
}

void DoorOutput::SendToCaller(std::string_view bytes) {
  // With no line open every carrier test answers yes and no byte goes anywhere.
  if (!link_.is_open()) return;
  for (char b : bytes) {
    if (carrier_.Present()) link_.FossilPutChar(static_cast<uint8_t>(b));
  }
}

void DoorOutput::EndLine() {
  console_.WriteLine("");
  if (carrier_.Present()) link_.FossilPutString("\r\n");
}

void DoorOutput::DoorWriteLn(std::string_view text) { WriteCoded(text, true); }

void DoorOutput::DoorWriteChar(uint8_t ch) {
  door_ansi_.AnsiFeed(ch);
  if (carrier_.Present()) link_.FossilPutChar(ch);
}

void DoorOutput::DoorSetColor(uint8_t attr) {
  console_.set_attr(attr);
  const SgrSequence& seq = MakeSgrSequence(attr);
  // The interpreter takes a colour sequence whole when it is not inside another one.
  if (door_ansi_.ShowColorSequence(attr)) {
    SendToCaller(seq.view());
  } else {
    DoorWrite(seq.view());
  }
}

void DoorOutput::DoorGotoXY(int x, int y) {
  const auto column = static_cast<int16_t>(x);
  const auto row = static_cast<int16_t>(y);
  CursorChars chars;
  if (!door_ansi_.ShowCursorSequence(column, row)) {
    DoorWrite(CursorSequence(column, row, chars));
  } else if (link_.is_open()) {
    // Built only for a caller: the progress counters move the cursor for every entry.
    SendToCaller(CursorSequence(column, row, chars));
  }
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
