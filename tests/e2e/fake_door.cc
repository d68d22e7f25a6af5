// A stand-in for the door, to test the end-to-end harness. It runs the commands given as
// arguments in order, then exits with 0:
//
//   print:TEXT   write TEXT to the terminal (stdout)
//   raw          put the terminal in raw mode (Ctrl-C arrives as byte 03h)
//   listen       wait for one TCP connection at FOSSIL_COM1=listen:ADDR:PORT, or on the
//                listening socket FOSSIL_COM1=fd:N
//   send:TEXT    send TEXT over the connection
//   keys:N       read N bytes from the terminal or the connection, whichever has them;
//                then show "local keys: 41 ..." and "remote keys: ..." on both sides
//   wait-drop    wait until the caller hangs up, then show "caller dropped"
//   flood:N      send N full blocks (DBh); when sending fails show "send failed", exit 3
//   trap         on SIGINT, SIGTERM or SIGHUP show "caught signal N" and exit 100 + N
//   hang         wait for ever (until a signal)
//   env:NAME     show the variable's value, or "(unset)"
//   cwd          show the working directory
//   exit:N       exit with N now
//
// TEXT may hold \e (ESC), \r, \n, \\ and \xNN. Every wait is bounded: after a minute the
// program gives up with exit code 90.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int kWaitMs = 60'000;
constexpr int kGaveUp = 90;

std::string Decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    if (c == 'e') {
      out += '\x1B';
    } else if (c == 'r') {
      out += '\r';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void OnSignal(int sig) {
  char line[32];
  int n = std::snprintf(line, sizeof line, "caught signal %d\r\n", sig);
  ssize_t ignored = write(1, line, static_cast<size_t>(n));
  (void)ignored;
  _exit(100 + sig);
}

class FakeDoor {
 public:
  int Run(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
      std::string_view command = argv[i];
      std::string_view name = command.substr(0, command.find(':'));
      std::string_view value =
          command.find(':') == std::string_view::npos ? "" : command.substr(name.size() + 1);
      int code = Do(name, value);
      if (code >= 0) return code;
    }
    return 0;
  }

 private:
  // Runs one command; returns an exit code to end with, or -1 to go on.
  int Do(std::string_view name, std::string_view value) {
    if (name == "print") {
      WriteAll(1, Decode(value));
    } else if (name == "raw") {
      termios modes;
      tcgetattr(0, &modes);
      cfmakeraw(&modes);
      tcsetattr(0, TCSANOW, &modes);
    } else if (name == "listen") {
      return Listen();
    } else if (name == "send") {
      WriteAll(link_, Decode(value));
    } else if (name == "keys") {
      return Keys(std::atoi(std::string(value).c_str()));
    } else if (name == "wait-drop") {
      return WaitDrop();
    } else if (name == "flood") {
      return Flood(std::atoi(std::string(value).c_str()));
    } else if (name == "trap") {
      for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, OnSignal);
    } else if (name == "hang") {
      for (;;) pause();
    } else if (name == "env") {
      const char* v = getenv(std::string(value).c_str());
      Show(std::string(value) + "=" + (v != nullptr ? v : "(unset)"));
    } else if (name == "cwd") {
      char path[4096];
      Show(std::string("cwd=") + (getcwd(path, sizeof path) != nullptr ? path : "?"));
    } else if (name == "exit") {
      return std::atoi(std::string(value).c_str());
    } else {
      Show("unknown command " + std::string(name));
      return 2;
    }
    return -1;
  }

  // A line on the terminal and, when connected, to the caller.
  void Show(const std::string& text) {
    WriteAll(1, text + "\r\n");
    if (link_ >= 0) WriteAll(link_, text + "\r\n");
  }

  int Listen() {
    const char* setting = getenv("FOSSIL_COM1");
    std::string_view v = setting != nullptr ? setting : "";
    if (v.starts_with("fd:")) return Accept(std::atoi(std::string(v.substr(3)).c_str()));
    if (!v.starts_with("listen:")) return 4;
    v.remove_prefix(7);
    std::string address(v.substr(0, v.rfind(':')));
    int port = std::atoi(std::string(v.substr(v.rfind(':') + 1)).c_str());
    int server = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
        bind(server, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(server, 1) != 0) {
      Show("cannot listen");
      return 5;
    }
    return Accept(server);
  }

  // One call on the listening socket `server`, which is closed afterwards.
  int Accept(int server) {
    pollfd fd{server, POLLIN, 0};
    if (poll(&fd, 1, kWaitMs) != 1) return kGaveUp;
    link_ = accept(server, nullptr, nullptr);
    close(server);
    return link_ >= 0 ? -1 : 6;
  }

  int Keys(int count) {
    std::string local, remote;
    for (int got = 0; got < count; ++got) {
      pollfd fds[2] = {{0, POLLIN, 0}, {link_, POLLIN, 0}};
      if (poll(fds, link_ >= 0 ? 2 : 1, kWaitMs) <= 0) return kGaveUp;
      int from = (fds[0].revents & POLLIN) != 0 ? 0 : 1;
      unsigned char byte;
      if (read(fds[from].fd, &byte, 1) != 1) return kGaveUp;
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", byte);
      (from == 0 ? local : remote) += hex;
    }
    if (!local.empty()) Show("local keys:" + local);
    if (!remote.empty()) Show("remote keys:" + remote);
    return -1;
  }

  int WaitDrop() {
    for (;;) {
      pollfd fd{link_, POLLIN, 0};
      if (poll(&fd, 1, kWaitMs) <= 0) return kGaveUp;
      char buffer[256];
      ssize_t n = recv(link_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
    }
    close(link_);
    link_ = -1;
    Show("caller dropped");
    return -1;
  }

  int Flood(int count) {
    // A small send buffer, so a hang-up stops the flood instead of the kernel taking it all.
    int size = 4096;
    setsockopt(link_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    std::string blocks(static_cast<size_t>(count), '\xDB');
    std::string_view rest = blocks;
    while (!rest.empty()) {
      pollfd fd{link_, POLLOUT, 0};
      if (poll(&fd, 1, kWaitMs) <= 0) return kGaveUp;
      ssize_t n = send(link_, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        WriteAll(1, "send failed\r\n");
        return 3;
      }
      rest.remove_prefix(static_cast<size_t>(n));
    }
    return -1;
  }

  int link_ = -1;
};

}  // namespace

int main(int argc, char** argv) { return FakeDoor().Run(argc, argv); }
