#ifndef FOLIO_PLATFORM_LINE_CALLER_CHARSET_H_
#define FOLIO_PLATFORM_LINE_CALLER_CHARSET_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace folio {

/// The character set on a caller's line. The door writes code page 437; on a UTF-8 line
/// the driver turns every byte into its glyph's UTF-8 form on the way out, with the local
/// console's glyph table. `kAuto` asks a telnet client for its terminal type and chooses
/// one of the other two from the answer.
enum class LineCharset { kCp437, kUtf8, kAuto };

/// The bytes that stay themselves on a UTF-8 line, because a caller's terminal acts on
/// them: NUL, BEL, BS, TAB, LF, FF, CR and ESC. Every other byte, the rest of the control
/// range and 7Fh included, is a glyph there, as on the local console (so a stray SO or CAN
/// in a file's description cannot switch the caller's terminal into another state).
inline constexpr bool StaysControlOnUtf8Line(uint8_t byte) {
  constexpr uint32_t kControls = (1u << 0x00) | (1u << 0x07) | (1u << 0x08) | (1u << 0x09) |
                                 (1u << 0x0A) | (1u << 0x0C) | (1u << 0x0D) | (1u << 0x1B);
  return byte < 0x20 && ((kControls >> byte) & 1u) != 0;
}

/// A BBS terminal homes the cursor as it clears the screen (ESC [2J), as ANSI.SYS did; a
/// UTF-8 terminal leaves it where it was, so a UTF-8 line homes it after the clear. This
/// follows the door's bytes one at a time and tells the one that ends a clear.
class ClearWatch {
 public:
  /// The home that follows a clear on a UTF-8 line, after the clear's last byte.
  static constexpr std::string_view kClearEndAndHome = "J\x1b[H";

  bool EndsClear(uint8_t byte);
  /// The door is between sequences: what came before is no part of a clear.
  void Reset() { seen_ = 0; }

 private:
  size_t seen_ = 0;  // how much of ESC [2J the last bytes were
};

/// At most this many bytes go on the wire for one byte from the door.
inline constexpr size_t kMostWireBytesPerByte = 4;

/// What every byte from the door becomes on a line's wire: on a UTF-8 line its glyph (a
/// byte that StaysControlOnUtf8Line stays itself; no glyph is FFh, so nothing is doubled
/// there), on a telnet line of code page 437 the byte itself, FFh doubled.
struct WireForms {
  struct Form {
    std::array<uint8_t, kMostWireBytesPerByte> bytes;  // the wire bytes, then zeros
    uint8_t size;
  };
  std::array<Form, 256> forms;
  std::array<uint8_t, 256> changed;  // nonzero: the byte does not go as it is

  /// Whether any of the `size` bytes at `in` does not go as it is. Inline: a block of a few
  /// bytes is looked at four at a time, one of three or fewer at once.
  bool Changes(const uint8_t* in, size_t size) const {
    if (size < 4) {
      return size != 0 && (changed[in[0]] | changed[in[size / 2]] | changed[in[size - 1]]) != 0;
    }
    uint8_t any = 0;
    size_t at = 0;
    for (; at + 4 <= size; at += 4) {
      any |= changed[in[at]] | changed[in[at + 1]] | changed[in[at + 2]] | changed[in[at + 3]];
    }
    for (; at < size; ++at) any |= changed[in[at]];
    return any != 0;
  }
  /// Writes the wire form of the `size` bytes at `in` to `out`, which has room for
  /// kMostWireBytesPerByte bytes for each; returns the end of what it wrote. Copies the
  /// bytes when none of them Changes.
  uint8_t* Put(const uint8_t* in, size_t size, uint8_t* out) const;
  /// As Put, byte by byte.
  uint8_t* Translate(const uint8_t* in, size_t size, uint8_t* out) const;
};

/// The wire forms of a line, or null when every byte goes as it is (code page 437 without
/// telnet).
const WireForms* WireFormsFor(bool utf8, bool telnet);

/// The key that stands for a character from a UTF-8 caller that code page 437 has no key
/// byte for (80h or above): an inverted question mark, which no prompt of the door takes.
inline constexpr uint8_t kForeignKey = 0xA8;

/// Turns what a UTF-8 caller types into the door's keys. ASCII (the cursor sequences,
/// Enter, letters) passes unchanged; a multi-byte character becomes one key: its code page
/// 437 byte when that is 80h or above (e with acute gives 82h), else kForeignKey. A broken
/// character is dropped; a byte that cannot start one (a stray continuation byte, C0h, C1h,
/// F5h-FFh) passes unchanged, as a code page 437 key. Pure; a character may be split across
/// calls.
class Utf8KeyDecoder {
 public:
  /// Decodes `size` bytes from `in` into `out` (which may be `in`; output never outgrows
  /// input) and returns the number of keys written.
  size_t Decode(const uint8_t* in, size_t size, uint8_t* out);

 private:
  char32_t code_ = 0;
  int left_ = 0;  // continuation bytes still expected
};

/// Whether a telnet terminal type (RFC 1091) names a terminal that shows code page 437,
/// compared without regard to case: ansi, ansi-bbs, ansi.sys, ansisys, pcansi, pc-ansi,
/// scoansi, ibmpc, ibmpc3, cp437, cterm, syncterm, netrunner, qodem, mtelnet.
bool IsCp437TerminalType(std::string_view type);

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_CALLER_CHARSET_H_
