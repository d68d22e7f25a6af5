#ifndef FOLIO_DOOR_REPEATED_LINE_H_
#define FOLIO_DOOR_REPEATED_LINE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "door/coded_text.h"
#include "platform/console_devices/console_device.h"

namespace folio {

/// A line written again and again at one place, as a counter is: the pieces of a head that
/// changes every time, then those of a tail that changes seldom, then a line end ("|W<n> "
/// and "|wof |W<last>"). DoorOutput::DoorWriteRepeated writes it. Both parts are colours
/// and plain runs only. The line keeps the pieces (their texts must outlive it, or be set
/// again) and, once, the cells its tail leaves on the screen.
class RepeatedLine {
 public:
  static constexpr size_t kMaxHeadPieces = 4;
  static constexpr size_t kMaxTailPieces = 6;
  static constexpr size_t kMaxTailCells = 32;

  RepeatedLine(int x, int y) : x_(x), y_(y) {}

  /// Inline: a counter sets its head for every entry. What the head writes is added up in
  /// locals: the pieces' one-byte fields may alias the members, which would be stored and
  /// read again for every piece.
  void SetHead(std::span<const CodedPiece> head) {
    if (head.size() != head_size_) Resize(head.size());
    size_t cells = 0;
    bool cells_known = true;
    int color = kNoColor;
    for (size_t i = 0; i < head.size(); ++i) {
      const CodedPiece piece = head[i];
      whole_[i] = piece;
      short_[i] = piece;
      if (piece.kind == CodedPiece::Kind::kColor) {
        color = piece.value;
      } else {
        cells += piece.text.size();
        cells_known &= piece.kind == CodedPiece::Kind::kPlain && AllCells(piece.text);
      }
    }
    head_cells_ = cells;
    head_cells_known_ = cells_known;
    head_color_ = color;
  }
  void SetTail(std::span<const CodedPiece> tail);

  int x() const { return x_; }
  int y() const { return y_; }
  /// Head, tail and line end.
  std::span<const CodedPiece> whole() const { return {whole_.data(), head_size_ + tail_size_ + 1}; }
  /// Head and line end.
  std::span<const CodedPiece> without_tail() const { return {short_.data(), head_size_ + 1}; }
  /// Whether leaving the tail out can be the same as writing it: each byte of both parts is
  /// one cell, and the colour after the head is the colour after the tail.
  bool tail_can_be_left_out() const {
    return tail_cells_known_ && head_cells_known_ && tail_color_ == head_color_;
  }
  /// The cells the head writes from the cursor, and those the tail writes after them.
  size_t head_cells() const { return head_cells_; }
  std::span<const Cell> tail_cells() const { return {tail_cells_.data(), tail_cell_count_}; }

 private:
  static constexpr int kNoColor = -1;
  /// Whether every byte of a plain run is drawn as one cell (none moves the cursor).
  static bool AllCells(std::string_view text) {
    for (char ch : text) {
      if (ch == '\x08' || ch == '\x0A') return false;
    }
    return true;
  }
  /// Lays the tail and the line ends out again after a head of `size` pieces.
  void Resize(size_t size);

  int x_;
  int y_;
  std::array<CodedPiece, kMaxHeadPieces + kMaxTailPieces + 1> whole_{};
  std::array<CodedPiece, kMaxHeadPieces + 1> short_{};
  std::array<CodedPiece, kMaxTailPieces> tail_{};
  size_t head_size_ = 0;
  size_t tail_size_ = 0;
  size_t head_cells_ = 0;
  bool head_cells_known_ = false;
  int head_color_ = kNoColor;
  // The tail's cells, made when it is set; unknown when it does not begin with a colour.
  std::array<Cell, kMaxTailCells> tail_cells_{};
  size_t tail_cell_count_ = 0;
  bool tail_cells_known_ = false;
  int tail_color_ = kNoColor;
};

}  // namespace folio

#endif  // FOLIO_DOOR_REPEATED_LINE_H_
