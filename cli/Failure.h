// What a failed run, or a failed file of a batch, tells the user: the exit
// code for the exception that ended it, and its one line.
#pragma once

#include <string>

#include "ImageErrors.h"  // the exit codes

namespace velbrook::cli {

struct Failure {
  int exitCode = imageio::kExitFailure;
  std::string message;  // as raised: pass it through Printable to show it
};

// The failure for the exception being handled; call it only inside a catch
// block. After a signal, whatever failed failed because of it (a read or
// write cut short by EINTR, the module stopped early).
Failure CurrentFailure();

}  // namespace velbrook::cli
