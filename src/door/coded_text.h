#ifndef FOLIO_DOOR_CODED_TEXT_H_
#define FOLIO_DOOR_CODED_TEXT_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace folio {

/// The colour code tables: the attribute for a code character, or -1 when it is not a code.
int PipeColor(uint8_t letter);
int ControlCColor(uint8_t ch);    // folds a-z first
int StatusLineColor(uint8_t ch);  // folds a-z first

/// One piece of a coded text, as the output engine acts on it.
struct CodedPiece {
  enum class Kind : uint8_t {
    kColor,    // a pipe or control-C code: `value` is its attribute
    kPlain,    // `text`: bytes with no meaning to the engine or the interpreter
    kLineEnd,  // a carriage return
    kControl,  // `value`: ESC, form feed or bell, which the interpreter acts on
  };
  Kind kind = Kind::kPlain;
  uint8_t value = 0;
  std::string_view text;

  static constexpr CodedPiece Color(uint8_t attr) { return {Kind::kColor, attr, {}}; }
  /// `text` must hold plain bytes only (see CodedText).
  static constexpr CodedPiece Plain(std::string_view text) { return {Kind::kPlain, 0, text}; }
  static constexpr CodedPiece LineEnd() { return {Kind::kLineEnd, 0x0D, {}}; }
};

/// Takes a text with pipe codes (`|` + one of bgcrmywDBGCRMYW) and control-C codes (03h +
/// one of -, 0-9, A-Z, either case) apart into pieces, front to back. The text is cut to
/// kMaxLength characters; with `append_cr` a CR follows it as one more character inside
/// that limit, so a code prefix at the end of the text takes it as its code character. An
/// unknown pipe code drops only the pipe, an unknown control-C code drops both bytes, a
/// prefix at the very end is dropped. Inline: every text the door writes goes through it.
class CodedText {
 public:
  static constexpr size_t kMaxLength = 255;

  CodedText(std::string_view text, bool append_cr)
      : text_(text.substr(0, kMaxLength)),
        length_(std::min(text_.size() + (append_cr ? 1 : 0), kMaxLength)) {}

  /// The next piece (valid until the next call), or null at the end.
  const CodedPiece* Next() {
    while (pos_ < length_) {
      const uint8_t c = At(pos_++);
      if (kPlainBytes[c]) {
        piece_ = {CodedPiece::Kind::kPlain, 0, PlainRun(pos_ - 1)};
        return &piece_;
      }
      if (c == kCarriageReturn) {
        piece_ = {CodedPiece::Kind::kLineEnd, c, {}};
        return &piece_;
      }
      if (c != kPipe && c != kControlC) {
        piece_ = {CodedPiece::Kind::kControl, c, {}};
        return &piece_;
      }
      if (pos_ == length_) return nullptr;  // a prefix at the end
      int attr;
      if (c == kPipe) {
        // An unknown letter drops only the pipe; the letter is taken as the next byte.
        attr = PipeColor(At(pos_));
        if (attr >= 0) ++pos_;
      } else {
        attr = ControlCColor(At(pos_++));
      }
      if (attr >= 0) {
        piece_ = {CodedPiece::Kind::kColor, static_cast<uint8_t>(attr), {}};
        return &piece_;
      }
    }
    return nullptr;
  }

 private:
  static constexpr uint8_t kControlC = 0x03;
  static constexpr uint8_t kPipe = '|';
  static constexpr uint8_t kCarriageReturn = 0x0D;
  // Bytes that neither the output engine nor the interpreter give a meaning of their own.
  static constexpr auto kPlainBytes = [] {
    std::array<bool, 256> table{};
    table.fill(true);
    for (uint8_t c :
         {kControlC, kPipe, kCarriageReturn, uint8_t{0x1B}, uint8_t{0x0C}, uint8_t{0x07}}) {
      table[c] = false;
    }
    return table;
  }();

  uint8_t At(size_t i) const {
    return i < text_.size() ? static_cast<uint8_t>(text_[i]) : kCarriageReturn;
  }
  /// The plain bytes from `start` on; the appended CR is never one of them.
  std::string_view PlainRun(size_t start) {
    const size_t end = std::min(length_, text_.size());
    while (pos_ < end && kPlainBytes[static_cast<uint8_t>(text_[pos_])]) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  std::string_view text_;
  size_t length_;  // of the text with its CR
  size_t pos_ = 0;
  CodedPiece piece_;
};

}  // namespace folio

#endif  // FOLIO_DOOR_CODED_TEXT_H_
