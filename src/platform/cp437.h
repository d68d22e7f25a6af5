#ifndef FOLIO_PLATFORM_CP437_H_
#define FOLIO_PLATFORM_CP437_H_

#include <cstdint>
#include <string_view>

namespace folio {

/// The UTF-8 form of the glyph of code page 437 byte `ch`. Every byte, the control range
/// and 7Fh included, gives a printable glyph (00h a blank).
std::string_view Cp437ToUtf8(uint8_t ch);

/// The code page 437 byte whose glyph is the Unicode character `cp`, or -1 when it has
/// none. Printable ASCII maps to itself.
int Cp437FromUnicode(char32_t cp);

}  // namespace folio

#endif  // FOLIO_PLATFORM_CP437_H_
