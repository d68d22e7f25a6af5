/*
 * Reads the door's list of files and, after the send, removes it. ReadHandOff checks the open
 * file's type and size, splits it into paths, compares its age with the catalogue's and only then
 * fills the HandOff. The device and inode kept there let TakeHandOff tell whether the name still
 * holds the file that was read. A missing file means nothing to send; the other refusals mean it
 * cannot be sent.
 */
#include "hand_off.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace folio::send {
namespace {

bool Fail(Failure* failure, int status, std::string reason) {
  *failure = Failure{status, std::move(reason)};
  return false;
}

// Up to `limit` bytes of `fd`; false on a read error.
bool ReadUpTo(int fd, size_t limit, std::string* bytes) {
  // The string is sized first because read() writes straight into it, and it is cut to what came
  // at the end. After an error it keeps its full length, so its contents must not be used.
  bytes->resize(limit);
  size_t got = 0;
  while (got < limit) {
    ssize_t n = read(fd, bytes->data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes->resize(got);
  return true;
}

bool IsPathByte(char c) {
  // As a signed char, byte 80h would be negative and fail the test below; unsigned, the bytes from
  // 80h up are accepted in paths.
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte != 0x7F;
}

// Splits the file's bytes into its lines, or says what is wrong with them.
bool SplitLines(std::string_view bytes, std::vector<std::string>* lines, std::string* error) {
  // Each pass takes one line off the front. With "A:\X.ZIP", CR LF, "B", the first pass stores 8
  // characters and drops 10; the second finds "B" without an ending and refuses the file.
  while (!bytes.empty()) {
    const size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos) {
      *error = "its last line has no CR LF (a partial file)";
      return false;
    }
    const std::string_view line = bytes.substr(0, end);
    if (line.empty()) {
      *error = "it holds an empty line";
      return false;
    }
    if (line.size() > kMaxDosPath) {
      *error = "a line is longer than " + std::to_string(kMaxDosPath) + " characters";
      return false;
    }
    for (char c : line) {
      // This also catches a lone CR or LF: two paths parted by LF alone arrive here as one line
      // and are refused.
      if (!IsPathByte(c)) {
        *error = "a line holds a control character";
        return false;
      }
    }
    // Tested before the append, so 16 lines pass and a seventeenth is refused.
    if (lines->size() == kMaxHandOffLines) {
      *error = "it names more than " + std::to_string(kMaxHandOffLines) + " files";
      return false;
    }
    lines->emplace_back(line);
    bytes.remove_prefix(end + 2);
  }
  if (lines->empty()) {
    *error = "it is empty";
    return false;
  }
  return true;
}

// Equal times are not "before", so a hand-off stamped at the same instant as the catalogue still
// counts as the current run's.
bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Every run of the door writes MASTER.<n> first and its hand-off last: a hand-off older
// than the catalogue is an earlier caller's, which a send that failed left in place.
bool LeftByEarlierRun(const DosPaths& paths, int list_number, const struct stat& hand_off) {
  std::optional<std::string> master = paths.Resolve("MASTER." + std::to_string(list_number));
  struct stat catalogue {};
  // Without a catalogue to compare with, the hand-off is not held to be old.
  return master && stat(master->c_str(), &catalogue) == 0 &&
         Before(hand_off.st_mtim, catalogue.st_mtim);
}

}  // namespace

bool ReadHandOff(const DosPaths& paths, int list_number, HandOff* hand_off, Failure* failure) {
  const std::string name = "CLBATCHT." + std::to_string(list_number);
  std::optional<std::string> host_path = paths.Resolve(name);
  if (!host_path) return Fail(failure, kCannotSend, name + ": the current drive is not mapped");
  // Not blocking: a FIFO in its place must not hold the send up.
  int fd = open(host_path->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    return Fail(failure, kNothingToSend, "nothing to send: no " + name);
  }
  if (fd < 0) {
    const char* why = errno == ELOOP ? "a symbolic link, not read" : std::strerror(errno);
    return Fail(failure, kCannotSend, name + ": " + why);
  }
  struct stat file {};
  std::string bytes;
  std::string error;
  // The first check that fails decides the message, and nothing is read before the type is known.
  // Reading asks for 4097 bytes, one over the limit: a file of 4096 passes, and a longer one shows
  // itself by the extra byte.
  if (fstat(fd, &file) != 0) {
    error = std::strerror(errno);
  } else if (!S_ISREG(file.st_mode)) {
    error = S_ISDIR(file.st_mode) ? "a directory" : "not a regular file";
  } else if (!ReadUpTo(fd, kMaxHandOffBytes + 1, &bytes)) {
    error = std::strerror(errno);
  } else if (bytes.size() > kMaxHandOffBytes) {
    error = "larger than " + std::to_string(kMaxHandOffBytes) + " bytes";
  }
  close(fd);
  // Filled apart from `*hand_off`, which stays untouched when a later check fails.
  HandOff read;
  if (error.empty() && !SplitLines(bytes, &read.dos_paths, &error)) error = "damaged: " + error;
  if (error.empty() && LeftByEarlierRun(paths, list_number, file)) {
    error = "older than MASTER." + std::to_string(list_number) +
            ": an earlier caller's, left by a send that did not finish; not sent";
  }
  if (!error.empty()) return Fail(failure, kCannotSend, name + ": " + error);
  read.host_path = *host_path;
  read.device = file.st_dev;
  read.inode = file.st_ino;
  *hand_off = std::move(read);
  return true;
}

bool TakeHandOff(const HandOff& hand_off, std::string* error) {
  struct stat now {};
  // lstat looks at the name itself, so a symbolic link put there is seen as a different file even
  // if it points to the old one.
  if (lstat(hand_off.host_path.c_str(), &now) != 0) {
    if (errno == ENOENT) return true;  // taken already
    *error = std::strerror(errno);
    return false;
  }
  // Both are compared because an inode number is unique only within its device.
  if (now.st_dev != hand_off.device || now.st_ino != hand_off.inode) {
    *error = "it was replaced during the send; the new one is left";
    return false;
  }
  if (unlink(hand_off.host_path.c_str()) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace folio::send
