// What a TCP caller has not read, as the door's end estimates it.

#include "platform/caller_backlog.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace folio {
namespace {

// A connected loopback TCP pair: ends[0] the door's, ends[1] the caller's.
bool TcpPair(int ends[2]) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  auto* any = reinterpret_cast<sockaddr*>(&address);
  bool made = listener >= 0 && bind(listener, any, size) == 0 && listen(listener, 1) == 0 &&
              getsockname(listener, any, &size) == 0;
  ends[1] = made ? socket(AF_INET, SOCK_STREAM, 0) : -1;
  made = made && ends[1] >= 0 && connect(ends[1], any, size) == 0;
  ends[0] = made ? accept(listener, nullptr, nullptr) : -1;
  if (listener >= 0) close(listener);
  return ends[0] >= 0;
}

TEST(CallerBacklogTest, ALocalSocketTellsNothing) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  CallerBacklog backlog(ends[0]);
  EXPECT_FALSE(backlog.available());
  ASSERT_EQ(write(ends[0], "abc", 3), 3);
  EXPECT_EQ(backlog.Estimate(), 0u);
  close(ends[0]);
  close(ends[1]);
}

// Waits until the door's end holds nothing unacknowledged (a delayed acknowledgement
// takes a moment).
void WaitAcknowledged(int fd) {
  int queued = 0;
  for (int wait = 0; wait < 200 && ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0; ++wait) {
    poll(nullptr, 0, 5);
  }
}

// Reads `size` bytes on the caller's side.
void ReadAll(int fd, size_t size) {
  char buffer[65536];
  while (size > 0) {
    const ssize_t n = read(fd, buffer, std::min(size, sizeof buffer));
    ASSERT_GT(n, 0);
    size -= static_cast<size_t>(n);
  }
}

// The caller holds what it has not read: the estimate never says more, and says a good
// part of it once the caller's window has shrunk; once the caller has read it all, the
// next bytes sent bring its open window back.
TEST(CallerBacklogTest, CountsWhatTheCallerHoldsUnread) {
  int ends[2];
  ASSERT_TRUE(TcpPair(ends));
  const int no_delay = 1;  // each piece goes at once, not after the last one's acknowledgement
  setsockopt(ends[0], IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
  CallerBacklog backlog(ends[0]);
  ASSERT_TRUE(backlog.available());
  EXPECT_EQ(backlog.Estimate(), 0u);

  const std::string piece(1024, 'x');
  size_t sent = 0;
  for (int i = 0; i < 96; ++i) {
    const ssize_t n = send(ends[0], piece.data(), piece.size(), MSG_DONTWAIT);
    if (n > 0) sent += static_cast<size_t>(n);
    EXPECT_LE(backlog.Estimate(), sent);
  }
  WaitAcknowledged(ends[0]);
  EXPECT_LE(backlog.Estimate(), sent);
  EXPECT_GT(backlog.Estimate(), 16384u);

  ReadAll(ends[1], sent);
  ASSERT_EQ(send(ends[0], "y", 1, 0), 1);
  ReadAll(ends[1], 1);
  WaitAcknowledged(ends[0]);
  EXPECT_LE(backlog.Estimate(), 1024u);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace folio
