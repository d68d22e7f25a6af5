/*
 * Finds the sz program, runs it as a child on pipes and already open files, and brings it to an
 * end. Start fills a temporary folder with symbolic links to the descriptor numbers the child will
 * have, then spawns sz inside it with the link names as arguments. WaitFor drains standard error
 * on each round, so that a full pipe cannot keep sz from ending. Stop escalates from waiting to
 * SIGTERM to SIGKILL and resets pid_, on which the destructor relies before it removes the folder.
 */
#include "sz_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

extern char** environ;

namespace folio::send {
namespace {

// The descriptors sz finds the files on, and where the pipes wait in this process meanwhile
// (above every descriptor the child is given, so that no dup2 overwrites one still to come).
constexpr int kFirstFileFd = 3;
constexpr int kParkedFd = 100;
constexpr size_t kErrorTextKept = 4096;

// A TMPDIR that is unset, empty or relative gives /tmp.
std::string FolderRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

// sz's environment: ours, with its messages in plain English whatever the locale, since
// its "skipped" report is read.
std::vector<std::string> SzEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    // LC_ALL outranks the other locale variables, so LANG and the rest may stay; the old entry
    // goes so that the one added below is the only one.
    if (text.starts_with("LC_ALL=") || text.starts_with("LANGUAGE=")) continue;
    env.emplace_back(text);
  }
  env.emplace_back("LC_ALL=C");
  return env;
}

// The pointers lead into `texts`, which must stay alive and unchanged until the spawn has
// returned. The null at the end marks the end of the array for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Setting -1 makes a second call harmless, so Stop and the destructor can both close the same
// pipe.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// `ms` must stay below 1000, since the nanosecond field has to be less than one second; 5 gives
// 5,000,000.
void SleepMs(int ms) {
  timespec pause{0, ms * 1'000'000L};
  nanosleep(&pause, nullptr);
}

}  // namespace

std::string FindSz(const char* path_variable) {
  std::string_view path = path_variable != nullptr ? path_variable : "/usr/bin:/bin";
  while (true) {
    const size_t colon = path.find(':');
    std::string dir(path.substr(0, colon));
    // An empty PATH entry means the current directory: "/opt/bin::/bin" tries /opt/bin/sz, ./sz
    // and /bin/sz in turn.
    std::string candidate = (dir.empty() ? "." : dir) + "/sz";
    struct stat file {};
    if (stat(candidate.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return "";
    path.remove_prefix(colon + 1);
  }
}

SzChild::~SzChild() {
  // sz is ended before its links are removed, as it may not have opened all of them yet.
  if (pid_ > 0) Stop(0);
  CloseFd(input_);
  CloseFd(output_);
  CloseFd(errors_);
  RemoveFolder();
}

bool SzChild::MakeFolder(const ArchiveFiles& files, std::string* error) {
  std::string pattern = FolderRoot() + "/folioscope-send.XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` then holds the real name; the folder is open
  // to this user alone.
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot make a folder in " + FolderRoot() + ": " + std::strerror(errno);
    return false;
  }
  folder_ = pattern;
  for (size_t i = 0; i < files.files().size(); ++i) {
    std::string link = folder_ + "/" + files.files()[i].name;
    // /proc/self is resolved by whoever opens the link, so this means the child's descriptors: the
    // first file is 3, the second 4. Two files of the same name make symlink fail, and with it the
    // start.
    std::string target = "/proc/self/fd/" + std::to_string(kFirstFileFd + i);
    if (symlink(target.c_str(), link.c_str()) != 0) {
      *error = "cannot make " + link + ": " + std::strerror(errno);
      return false;
    }
    // Recorded only once made, so that after a failure half way RemoveFolder unlinks just the
    // links that exist.
    links_.push_back(link);
  }
  return true;
}

void SzChild::RemoveFolder() {
  for (const std::string& link : links_) unlink(link.c_str());
  links_.clear();
  if (!folder_.empty()) rmdir(folder_.c_str());
  folder_.clear();
}

bool SzChild::Start(const std::string& sz_path, const ArchiveFiles& files, Failure* failure) {
  std::string error;
  // -1 marks a pipe not made yet, so the cleanup below closes only what was opened.
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (!MakeFolder(files, &error)) {
    *failure = Failure{kCannotSend, error};
    return false;
  }
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    *failure = Failure{kCannotSend, std::string("cannot make pipes: ") + std::strerror(errno)};
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) close(fd);
    }
    return false;
  }
  std::vector<int> parked;
  auto park = [&parked](int fd) {
    // Takes the lowest free number from kParkedFd up. The parked copies close when sz is executed,
    // while the dup2 copies lose close-on-exec and stay open in it.
    parked.push_back(fcntl(fd, F_DUPFD_CLOEXEC, kParkedFd));
    return parked.back();
  };
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, park(in[0]), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, park(out[1]), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, park(err[1]), STDERR_FILENO);
  for (size_t i = 0; i < files.files().size(); ++i) {
    posix_spawn_file_actions_adddup2(&actions, park(files.files()[i].fd),
                                     kFirstFileFd + static_cast<int>(i));
  }
  // sz is given bare file names, which lead to the links only from inside this folder.
  posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A child inherits blocked and ignored signals. Without this reset, a SIGTERM blocked in this
  // process would stay blocked in sz, and Stop would have to wait out its grace time and kill it.
  sigset_t defaults;
  sigset_t none;
  sigemptyset(&defaults);
  sigemptyset(&none);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // The "--" ends the options, so a file name that begins with a dash is still taken as a name.
  std::vector<std::string> argv = {"sz", "--zmodem", "--binary", "--quiet", "--"};
  for (const ArchiveFile& file : files.files()) argv.push_back(file.name);
  std::vector<std::string> env = SzEnvironment();
  int started = posix_spawn(&pid_, sz_path.c_str(), &actions, &attributes, Pointers(argv).data(),
                            Pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  for (int fd : parked) close(fd);
  // The child's ends must not stay open here: while this process held a write end of sz's output
  // or errors, their end would never be seen.
  for (int fd : {in[0], out[1], err[1]}) close(fd);
  input_ = in[1];
  output_ = out[0];
  errors_ = err[0];
  // Only this process's ends become non-blocking; sz's ends are separate open files and go on
  // blocking as it expects.
  for (int fd : {input_, output_, errors_}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (started != 0) {
    // A failed spawn leaves pid_ undefined; -1 keeps Stop from waiting for or signalling some
    // other process.
    pid_ = -1;
    *failure = Failure{kCannotSend, "cannot run " + sz_path + ": " + std::strerror(started)};
    return false;
  }
  return true;
}

void SzChild::TakeErrors() {
  char buffer[1024];
  while (errors_ >= 0) {
    ssize_t n = read(errors_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) CloseFd(errors_);
    if (n <= 0) break;
    error_text_.append(buffer, static_cast<size_t>(n));
  }
  // The tail is kept, because the reason of a failure is taken from the last line.
  if (error_text_.size() > kErrorTextKept) {
    error_text_.erase(0, error_text_.size() - kErrorTextKept);
  }
}

bool SzChild::WaitFor(int ms, int* status) {
  // `waited` adds up the pauses and is not a clock: with 10, sz is looked at after 0, 5 and 10 ms;
  // with 0, just once.
  for (int waited = 0;; waited += 5) {
    TakeErrors();
    pid_t ended = waitpid(pid_, status, WNOHANG);
    if (ended == pid_ || (ended < 0 && errno != EINTR)) {
      pid_ = -1;
      TakeErrors();  // what it wrote just before its end
      return true;
    }
    if (waited >= ms) return false;
    SleepMs(5);
  }
}

int SzChild::Stop(int wait_ms) {
  int status = 0;
  // After the child has been reaped, a further call gives 0 and not the earlier status, so the
  // first result must be kept.
  if (pid_ <= 0) return status;
  if (WaitFor(wait_ms, &status)) return status;
  // Its pipes go first: an sz held up writing to the caller then ends at its next write.
  CloseFd(input_);
  CloseFd(output_);
  kill(pid_, SIGTERM);
  if (WaitFor(kEndGraceMs, &status)) return status;
  kill(pid_, SIGKILL);
  // SIGKILL cannot be caught or blocked, so this wait needs no limit; it is repeated only when a
  // signal interrupts it.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

}  // namespace folio::send
