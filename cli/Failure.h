// What a failed run, or a failed file of a batch, tells the user: the exit
// code for the exception that ended it, and its one line.
#pragma once

#include <exception>
#include <string>
#include <utility>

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

// `message`, a failure of the resize of `input` to `output`, as it names
// the file: unchanged when it starts with either name, else with the
// input's in front.
std::string NamedFor(const std::string& input, const std::string& output,
                     const std::string& message);

// CurrentFailure for a resize of `input` to `output`, its line named by
// NamedFor; an interruption's line is of the run, and stays as it is.
Failure CurrentFailureOf(const std::string& input, const std::string& output);

// A file's failure, already told, carried to the end of the run.
struct FileFailed : std::exception {
  explicit FileFailed(Failure told) : failure(std::move(told)) {}
  const char* what() const noexcept override { return failure.message.c_str(); }
  Failure failure;
};

}  // namespace velbrook::cli
