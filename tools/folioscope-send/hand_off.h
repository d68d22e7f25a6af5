#ifndef FOLIO_TOOLS_FOLIOSCOPE_SEND_HAND_OFF_H_
#define FOLIO_TOOLS_FOLIOSCOPE_SEND_HAND_OFF_H_

// The door's hand-off file CLBATCHT.<n>: one DOS path a line, each line ended by CR LF.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/host_files/dos_path.h"
#include "send_status.h"

namespace folio::send {

/// A hand-off's longest size, lines and line: a DOS text holds at most 255 characters.
inline constexpr size_t kMaxHandOffBytes = 4096;
inline constexpr size_t kMaxHandOffLines = 16;
inline constexpr size_t kMaxDosPath = 255;

/// What a hand-off names, and which file it was, so that only that file is taken.
struct HandOff {
  std::string host_path;
  std::vector<std::string> dos_paths;
  dev_t device = 0;
  ino_t inode = 0;
};

/// Reads CLBATCHT.<list_number> in the current directory into `*hand_off`. False with
/// `*failure` set when there is none (kNothingToSend) or it cannot be used (kCannotSend):
/// a link, a directory or a device in its place, no line, a line without its CR LF, a
/// control character in a path, more than the limits above, or older than MASTER.<n>
/// (the door writes the catalogue first and the hand-off last in every run, so such a
/// hand-off is an earlier caller's).
bool ReadHandOff(const DosPaths& paths, int list_number, HandOff* hand_off, Failure* failure);

/// Removes the hand-off, as a host takes it once its files are sent; only while its name
/// still holds the file that was read. False with the reason when it cannot be removed.
bool TakeHandOff(const HandOff& hand_off, std::string* error);

}  // namespace folio::send

#endif  // FOLIO_TOOLS_FOLIOSCOPE_SEND_HAND_OFF_H_
