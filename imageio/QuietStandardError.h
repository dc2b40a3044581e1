// Libraries that print their own diagnostics on standard error when they
// meet damaged input, with no handler of ours to take them (libjxl, and
// dav1d behind libheif). Where the process's standard error is ours, it is
// /dev/null while such a library works, so that no text of the library's
// reaches the user (our messages are given once it is done; on a signal
// the command line gives it back before it tells its line). Where it is
// not (a module inside another program's process, whose other threads
// write there too), it is left alone.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace velbrook::imageio {

// Said once by a program that owns its process (the command line, before
// any library works); by default the standard error is not ours.
void SetStandardErrorOurs(bool ours) noexcept;
bool StandardErrorIsOurs() noexcept;

class QuietStandardError {
 public:
  QuietStandardError() : saved_(StandardErrorIsOurs() ? dup(STDERR_FILENO) : -1) {
    if (saved_ < 0) return;
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;
};

}  // namespace velbrook::imageio
