// Libraries that print their own diagnostics on standard error when they
// meet damaged input, with no handler of ours to take them (libjxl, and
// dav1d behind libheif): while such a library works, standard error is
// /dev/null, so that no text of the library's reaches the user (our
// messages are given once it is done). On a signal the command line gives
// its standard error back before it tells its line.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace velbrook::imageio {

class QuietStandardError {
 public:
  QuietStandardError() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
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
