#ifndef FOLIO_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define FOLIO_TESTS_FUZZ_FUZZ_SUPPORT_H_

// What the fuzz targets share: a reader that cuts the input into fields, a host directory
// per process, and the door kit over the test doubles.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "console/local_console.h"
#include "door/door_kit.h"
#include "door/door_test_support.h"
#include "platform/console_devices/fake_console_device.h"
#include "platform/host_files/dos_path.h"

namespace folio::fuzz {

/// Stops the target with a message: libFuzzer reports the abort as a finding and keeps the
/// input that caused it.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

inline void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}

/// Takes fields from the front of the fuzz input; past the end every field is empty.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  uint8_t Byte() { return rest_.empty() ? 0 : static_cast<uint8_t>(Take(1)[0]); }
  uint16_t Uint16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  uint32_t Uint32() { return Uint16() | (uint32_t{Uint16()} << 16); }
  /// A chunk prefixed by its 16-bit little-endian length (cut to what is left), or nullopt
  /// when the input has ended: the file the chunk stands for is then missing.
  std::optional<std::string_view> Chunk() {
    if (rest_.empty()) return std::nullopt;
    return Take(Uint16());
  }
  std::string_view Rest() { return Take(rest_.size()); }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view Take(size_t n) {
    std::string_view taken = rest_.substr(0, n);
    rest_.remove_prefix(taken.size());
    return taken;
  }

  std::string_view rest_;
};

/// A host directory for the whole fuzzing process: drive C: and the current directory are
/// a fresh temporary directory, removed when the process ends normally.
class FuzzHost {
 public:
  static FuzzHost& Get() {
    static FuzzHost host;
    return host;
  }

  const DosPaths& paths() const { return paths_; }

  /// Writes `bytes` to `relative` (below the root), or removes the file when nullopt.
  void Put(const std::string& relative, std::optional<std::string_view> bytes) const {
    std::string path = root_ + "/" + relative;
    if (!bytes) {
      std::filesystem::remove(path);
      return;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(root_ + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  FuzzHost() : root_(MakeRoot()), paths_(Drives(root_), root_) {
    std::filesystem::create_directory(root_ + "/AREAS");
  }
  ~FuzzHost() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  static std::string MakeRoot() {
    namespace fs = std::filesystem;
    std::random_device random;
    std::string root;
    do {
      root = (fs::temp_directory_path() / ("folio-fuzz-" + std::to_string(random()))).string();
    } while (!fs::create_directory(root));
    return root;
  }
  static EnvironmentLookup Drives(const std::string& root) {
    return [root](const std::string& name) -> std::optional<std::string> {
      if (name == "DOS_DRIVE_C") return root;
      return std::nullopt;
    };
  }

  std::string root_;
  DosPaths paths_;
};

/// Takes one decimal number in [low, high] from the front of `text`.
inline bool TakeNumber(std::string_view& text, int low, int high) {
  int value = 0;
  size_t digits = 0;
  while (digits < text.size() && digits < 3 && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + (text[digits++] - '0');
  }
  text.remove_prefix(digits);
  return digits > 0 && value >= low && value <= high;
}

/// True when `sent` is nothing but cursor position reports "ESC [ row ; column R" naming
/// cells of the 80x25 screen.
inline bool OnlyPositionReports(std::string_view sent) {
  while (!sent.empty()) {
    if (sent.substr(0, 2) != "\x1B[") return false;
    sent.remove_prefix(2);
    if (!TakeNumber(sent, 1, 25) || sent.substr(0, 1) != ";") return false;
    sent.remove_prefix(1);
    if (!TakeNumber(sent, 1, 80) || sent.substr(0, 1) != "R") return false;
    sent.remove_prefix(1);
  }
  return true;
}

/// The door kit over a fake console and a fake FOSSIL driver that logs its calls. With
/// `open_link` the link is open on port 1 with the carrier up, so output reaches both sides.
struct FakeDoor {
  explicit FakeDoor(bool open_link = true) {
    device.set_idle_poll_limit(1000);
    if (open_link) kit.link().FossilOpen(1);
  }
  const std::string& sent() { return driver.sent(0); }
  /// True when every byte the output engine sent to the caller followed its own carrier
  /// test, made by the engine or, for a byte sent in a block, by the driver. Two kinds of
  /// bytes share the test of a byte before them: the LF of a line end's CR LF, and the
  /// cursor position reports that the interpreter sends while it takes a byte, before that
  /// byte's own test.
  bool EveryByteAfterCarrierTest() {
    const std::string& calls = driver.calls;
    size_t byte = 0;
    for (size_t i = 0; i < calls.size();) {
      if (calls[i] == 'b') ++byte;
      if (calls[i] != 'T') {
        ++i;
        continue;
      }
      const size_t end = calls.find_first_not_of('T', i);
      const size_t run = (end == std::string::npos ? calls.size() : end) - i;
      std::string_view rest = std::string_view(sent()).substr(byte, run);
      if (i > 0 && calls[i - 1] == 'S') {
        rest.remove_prefix(1);
        if (sent()[byte] == '\r' && rest.starts_with('\n')) rest.remove_prefix(1);
      } else if (i == 0 || calls[i - 1] != 'b') {
        return false;  // a byte alone after neither a test nor a block
      }
      if (!OnlyPositionReports(rest)) return false;
      byte += run;
      i += run;
    }
    return true;
  }
  bool CursorOnScreen() const {
    return console.WhereX() >= 1 && console.WhereX() <= 80 && console.WhereY() >= 1 &&
           console.WhereY() <= 25;
  }

  FakeConsoleDevice device;
  LocalConsole console{device};
  door_test::RecordingFossilDriver driver;
  DoorKit kit{console, driver};
};

}  // namespace folio::fuzz

#endif  // FOLIO_TESTS_FUZZ_FUZZ_SUPPORT_H_
