#ifndef FOLIO_PLATFORM_LINE_FOSSIL_DRIVERS_TEST_SUPPORT_H_
#define FOLIO_PLATFORM_LINE_FOSSIL_DRIVERS_TEST_SUPPORT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/fossil_drivers.h"

// What the tests of the FOSSIL drivers share: an environment they set, the driver calls
// they repeat, and loopback sockets.
namespace folio::fossil_test {

inline constexpr uint8_t kCom1 = 0;

inline std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class Environment {
 public:
  void Set(const std::string& name, const std::string& value) { values_[name] = value; }
  EnvironmentLookup Lookup() {
    return [this](const std::string& name) -> std::optional<std::string> {
      asked_.push_back(name);
      auto found = values_.find(name);
      if (found == values_.end()) return std::nullopt;
      return found->second;
    };
  }
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  std::map<std::string, std::string> values_;
  std::vector<std::string> asked_;
};

inline bool HasCarrier(FossilDriver& driver, uint8_t port) {
  return (driver.Status(port) & FossilDriver::kCarrierDetect) != 0;
}

inline void Send(FossilDriver& driver, uint8_t port, const std::string& bytes) {
  for (char c : bytes) driver.Transmit(port, static_cast<uint8_t>(c));
}

// Receives from the driver until `size` keys have come or the line is gone.
inline std::string ReceiveKeys(FossilDriver& driver, uint8_t port, size_t size) {
  std::string got;
  for (int i = 0; got.size() < size && i < 1000; ++i) {
    if (!HasCarrier(driver, port) && driver.Peek(port) == FossilDriver::kNothingWaiting) break;
    got.push_back(static_cast<char>(driver.Receive(port)));
  }
  return got;
}

// A listening socket on a loopback port the system chose; held open by the caller of
// this, so no other test can take the port.
inline int LoopbackListener() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 1) != 0) {
    return -1;
  }
  return fd;
}

inline int PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

inline int ConnectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

// Reads one line from `fd` (the host's log); empty when it ends first.
inline std::string ReadLine(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// The port a listen: line with port 0 reports in the host's log, or -1.
inline int ReportedPort(const std::string& line) {
  const std::string marker = "waiting for a call on port ";
  size_t at = line.find(marker);
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + marker.size());
}

// The bytes transmitted one at a time until the carrier is found lost, at most `limit`.
inline size_t BytesUntilCarrierLost(FossilDriver& driver, size_t limit) {
  size_t sent = 0;
  while (sent < limit && HasCarrier(driver, kCom1)) {
    driver.Transmit(kCom1, 'x');
    ++sent;
  }
  return sent;
}

}  // namespace folio::fossil_test

#endif  // FOLIO_PLATFORM_LINE_FOSSIL_DRIVERS_TEST_SUPPORT_H_
