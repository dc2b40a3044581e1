// Every way reading or writing an image file can fail, as one exception
// type with a kind. The kind decides what the caller does with it (the
// command line's exit code, the Python module's exception), the same for
// every format; the message is one line for the user that names the file.
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>

namespace velbrook::imageio {

enum class ImageProblem {
  // The request does not fit the file: an option the image or format cannot
  // take, an output name that names no format, an input that is empty or
  // cannot be opened.
  kRequest,
  // Damaged or truncated input: not what its format defines.
  kDamaged,
  // Valid input of a kind velbrook does not read (CMYK, floating point,
  // 12-bit JPEG, a foreign format).
  kUnsupported,
  // The input declares more than the budget admits (--limit-pixels, the
  // host's side limit, what one buffer holds).
  kTooLarge,
  // Writing the output failed while running (a full disk, an I/O error,
  // an encoder that gave up).
  kOutput,
  // The machine could not give the memory the image needs.
  kOutOfMemory,
  // A signal ended the run (Interrupted says which).
  kInterrupted,
};

struct ImageError : std::runtime_error {
  explicit ImageError(const std::string& message, ImageProblem kind = ImageProblem::kRequest)
      : std::runtime_error(message), problem(kind) {}
  ImageProblem problem;
  // The errno the system gave when it refused to create or write the
  // file, or 0: the Python module raises these as the OSError open() would.
  int systemError = 0;
};

// Exit codes: 0 done; 2 bad input (the arguments, the input file, the
// output's name or folder); 1 a failure while running (the module, memory,
// writing the output); 128 + n after signal n (InterruptedExitCode).
constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

// The exit code of a run that ended with `problem` (not kInterrupted, whose
// code is its signal's).
constexpr int ExitCodeOf(ImageProblem problem) {
  return problem == ImageProblem::kOutput || problem == ImageProblem::kOutOfMemory
             ? kExitFailure
             : kExitBadInput;
}

// The one line for a problem with the file `file` of `format` ("PNG"):
// "<file>: corrupt or truncated PNG file (<detail>)" for damage,
// "<file>: unsupported PNG file (<detail>)", "<file>: the PNG file is too
// large (<detail>)", "<file>: cannot write the PNG file (<detail>)", and
// "<file>: <detail>" for the rest. `detail` is ours, never a library's
// text: each codec re-tells what its library reports through a table of
// its own (LibraryReport). It may quote the file's bytes: the line goes
// through Printable before it is shown.
ImageError FileError(ImageProblem problem, const std::string& file, const std::string& format,
                     const std::string& detail);

// The detail of damage that a library reports in a way no codec's table
// has words for.
inline constexpr char kDamagedData[] = "its data is damaged";

// One row of a codec's table from what its library reports (an error
// code, a status) to our own words.
template <typename Code>
struct LibraryReport {
  Code code;
  const char* detail;
};

// The words `table` has for `code`, or `otherwise`.
template <typename Code, size_t N>
const char* DetailOf(const LibraryReport<Code> (&table)[N], Code code,
                     const char* otherwise = kDamagedData) {
  for (const LibraryReport<Code>& row : table) {
    if (row.code == code) return row.detail;
  }
  return otherwise;
}

// The exception that ends an interrupted run; what() is the line for the
// user.
struct Interrupted : ImageError {
  Interrupted(int number, const std::string& message)
      : ImageError(message, ImageProblem::kInterrupted), signal(number) {}
  int signal;
};

// The exit code of a run ended by `signal`.
inline int InterruptedExitCode(int signal) { return 128 + signal; }

// What a guard says of an exception that is not an ImageError: `problem`
// for the file and format with `detail`, or kOutOfMemory for
// std::bad_alloc. Call it only inside a catch block.
ImageError RetoldFailure(ImageProblem problem, const std::string& file, const std::string& format,
                         const std::string& detail);

// Runs `call` (a call into a codec's library, or a codec over one) and
// re-tells whatever it throws that is not already an ImageError as
// RetoldFailure does: no library's exception text (Exiv2's, libtiff's, the
// standard library's) reaches the user.
template <typename Call>
auto GuardLibraryCall(ImageProblem problem, const std::string& file, const std::string& format,
                      const std::string& detail, Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const ImageError&) {
    throw;
  } catch (...) {
    throw RetoldFailure(problem, file, format, detail);
  }
}

}  // namespace velbrook::imageio
