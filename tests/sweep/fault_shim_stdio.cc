// The fault injector's stand-ins for the stdio calls that the helpers (and libzip) make:
// glibc's streams call the system through its own internal names, which no preloaded
// library sees, so the stream functions themselves are counted and failed. A failed one
// sets the stream's error indicator, as a failing system call under it would.
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdarg>

#include "fault_plan.h"
#include "fault_real.h"

namespace {

using folio::testing::fault::Decide;
using folio::testing::fault::Kind;
using folio::testing::fault::Refused;
using folio::testing::fault::Verdict;
using folio::testing::fault::Writes;

void MarkError(FILE* stream) { stream->_flags |= _IO_ERR_SEEN; }

}  // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode) {
  REAL(fopen);
  if (Writes(mode) && Refused("fopen", AT_FDCWD, path)) return nullptr;
  if (Decide(Kind::kOpen, "fopen") == Verdict::kFail) return nullptr;
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  REAL(fopen64);
  if (Writes(mode) && Refused("fopen64", AT_FDCWD, path)) return nullptr;
  if (Decide(Kind::kOpen, "fopen64") == Verdict::kFail) return nullptr;
  return real(path, mode);
}

FILE* fdopen(int fd, const char* mode) noexcept {
  REAL(fdopen);
  if (Decide(Kind::kOpen, "fdopen", fd) == Verdict::kFail) return nullptr;
  return real(fd, mode);
}

// A stream's read fills what it can or fails: moving fewer items is the error itself.
size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
  REAL(fread);
  if (Decide(Kind::kRead, "fread", fileno(stream)) == Verdict::kFail) {
    MarkError(stream);
    return 0;
  }
  return real(buffer, size, count, stream);
}

size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
  REAL(fwrite);
  if (Decide(Kind::kWrite, "fwrite", fileno(stream)) == Verdict::kFail) {
    MarkError(stream);
    return 0;
  }
  return real(buffer, size, count, stream);
}

int fputs(const char* text, FILE* stream) {
  REAL(fputs);
  if (Decide(Kind::kWrite, "fputs", fileno(stream)) == Verdict::kFail) {
    MarkError(stream);
    return EOF;
  }
  return real(text, stream);
}

int puts(const char* text) {
  REAL(puts);
  if (Decide(Kind::kWrite, "puts", fileno(stdout)) == Verdict::kFail) {
    MarkError(stdout);
    return EOF;
  }
  return real(text);
}

int fprintf(FILE* stream, const char* format, ...) {
  if (Decide(Kind::kWrite, "fprintf", fileno(stream)) == Verdict::kFail) {
    MarkError(stream);
    return -1;
  }
  va_list args;
  va_start(args, format);
  int n = vfprintf(stream, format, args);
  va_end(args);
  return n;
}

int printf(const char* format, ...) {
  if (Decide(Kind::kWrite, "printf", fileno(stdout)) == Verdict::kFail) {
    MarkError(stdout);
    return -1;
  }
  va_list args;
  va_start(args, format);
  int n = vfprintf(stdout, format, args);
  va_end(args);
  return n;
}

int fflush(FILE* stream) {
  REAL(fflush);
  if (stream != nullptr && Decide(Kind::kWrite, "fflush", fileno(stream)) == Verdict::kFail) {
    MarkError(stream);
    return EOF;
  }
  return real(stream);
}

int fclose(FILE* stream) {
  REAL(fclose);
  Verdict v = Decide(Kind::kClose, "fclose", fileno(stream));
  const int error = errno;
  int result = real(stream);
  if (v != Verdict::kFail) return result;
  errno = error;
  return EOF;
}

}  // extern "C"
