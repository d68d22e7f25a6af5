#ifndef FOLIO_BASE_HOST_RECORDS_H_
#define FOLIO_BASE_HOST_RECORDS_H_

// The host's record files, as far as the door reads them and the sample host writes them
// (the bench floor reads them by the same layout).
// Every file is a sequence of fixed-size records without header (record n at byte
// n * size), numbers little-endian, character fields blank-padded to full width with no
// length byte and taken at full width (every byte, NUL included, is a character). Bytes not
// named here are not read; the sample host writes them as zero.
//
// SYSPATHS.CFG, one record of 360 bytes: nine paths of 40 characters, path k at
// (k - 1) * 40. Path 1 holds ZIP.TXT and the download archive, path 3 USERFILE.DAT,
// path 8 the areas' .DAT and .BIN files.
//
// CHANNELS.CFG, 64-byte records, channel n is record n - 1:
//   48  int16  port (1 = first serial port)
//
// MAIN.CFG, one record of 356 bytes:
//   0   40     board name
//
// USERFILE.DAT, 1048-byte records, user n is record n - 1:
//   0   40     status text 1 (name)
//   152 3      status text 4
//   165 12     status text 2
//   177 12     status text 3
//   373 int16  security level
//
// DATABASE.CFG, 131-byte records, one per area:
//   0   8      base name of <base>.DAT and <base>.BIN
//   8   32     area path, drive letter and colon first
//   40  32     title
//   77  int16  access level (lowest caller level admitted)
//   103 1      type: 'F' marks a file area
//
// <base>.DAT, 582-byte records, one per file:
//   8   40     uploader
//   378 int32  file size in bytes
//   382 12     DOS file name, 8.3
//   478 int32  description offset
//   482 int32  description length
//
// <base>.BIN: description text, lines ending CR LF. The reader starts two bytes before
// the stored offset and takes `length` bytes, so a description whose text begins at
// byte o is stored with offset o + 2 and its full length, CR LFs included.

#include <cstddef>
#include <cstdint>

namespace folio::host {

inline constexpr size_t kSysPathsSize = 360;
inline constexpr size_t kSysPathWidth = 40;
inline constexpr size_t kChannelSize = 64;
inline constexpr size_t kChannelPort = 48;
inline constexpr size_t kMainConfigSize = 356;
inline constexpr size_t kBoardNameWidth = 40;

inline constexpr size_t kUserSize = 1048;
inline constexpr size_t kUserStatus1 = 0, kUserStatus1Width = 40;
inline constexpr size_t kUserStatus4 = 152, kUserStatus4Width = 3;
inline constexpr size_t kUserStatus2 = 165, kUserStatus2Width = 12;
inline constexpr size_t kUserStatus3 = 177, kUserStatus3Width = 12;
inline constexpr size_t kUserLevel = 373;

inline constexpr size_t kAreaSize = 131;
inline constexpr size_t kAreaBaseName = 0, kAreaBaseNameWidth = 8;
inline constexpr size_t kAreaPath = 8, kAreaPathWidth = 32;
inline constexpr size_t kAreaTitle = 40, kAreaTitleWidth = 32;
inline constexpr size_t kAreaLevel = 77;
inline constexpr size_t kAreaType = 103;

inline constexpr size_t kEntrySize = 582;
inline constexpr size_t kEntryUploader = 8, kEntryUploaderWidth = 40;
inline constexpr size_t kEntryBytes = 378;
inline constexpr size_t kEntryName = 382, kEntryNameWidth = 12;
inline constexpr size_t kEntryDescOffset = 478;
inline constexpr size_t kEntryDescLength = 482;

/// The little-endian 16-bit signed value at `offset` of a record.
inline int16_t Int16At(const uint8_t* record, size_t offset) {
  return static_cast<int16_t>(static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8)));
}

/// The little-endian 32-bit signed value at `offset` of a record.
inline int32_t Int32At(const uint8_t* record, size_t offset) {
  uint32_t value = uint32_t{record[offset]} | uint32_t{record[offset + 1]} << 8 |
                   uint32_t{record[offset + 2]} << 16 | uint32_t{record[offset + 3]} << 24;
  return static_cast<int32_t>(value);
}

}  // namespace folio::host

#endif  // FOLIO_BASE_HOST_RECORDS_H_
