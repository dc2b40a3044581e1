// Exception kinds to exit codes.
#include "Failure.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

#include "Image.h"
#include "Interrupt.h"
#include "Numbers.h"

namespace velbrook::cli {

namespace {

constexpr char kNoMemory[] = "not enough memory for this image";

// A thread the system would not start (EAGAIN: no room for its stack, or
// too many) is memory run out, as an allocation refused is.
bool OutOfMemory(const std::error_code& code) {
  return code == std::errc::resource_unavailable_try_again ||
         code == std::errc::not_enough_memory;
}

// A pending signal replaces both the code and the message, so the original error text is dropped:
// a read that fails after SIGINT returns 130 (128 + 2), whatever `code` was.
Failure OrInterrupted(int code, const std::string& message) {
  if (!InterruptWatch::Requested()) return {code, message};
  const int signal = InterruptWatch::Signal();
  return {imageio::InterruptedExitCode(signal), "interrupted by " + imageio::SignalName(signal)};
}

}  // namespace

Failure CurrentFailure() {
  try {
    // Rethrows the exception in flight so the handlers below can sort it by type; with none in
    // flight, this ends the process through std::terminate. Handlers are tried in order, so
    // std::exception must stay last, or it would take the cases before it.
    throw;
  } catch (const FileFailed& told) {
    return told.failure;
  } catch (const imageio::Interrupted& interrupted) {
    // Keeps the exception's own text, which can say what happened to the output; OrInterrupted
    // would put its general line in its place.
    return {imageio::InterruptedExitCode(interrupted.signal), interrupted.what()};
  } catch (const options::UsageError& error) {
    return OrInterrupted(imageio::kExitBadInput, error.what());
  } catch (const imageio::ImageError& error) {
    return OrInterrupted(imageio::ExitCodeOf(error.problem), error.what());
  } catch (const std::invalid_argument& error) {
    return OrInterrupted(imageio::kExitBadInput, error.what());
  } catch (const std::bad_alloc&) {
    return OrInterrupted(imageio::kExitFailure, kNoMemory);
  } catch (const std::system_error& error) {
    if (!OutOfMemory(error.code())) return OrInterrupted(imageio::kExitFailure, error.what());
    return OrInterrupted(imageio::kExitFailure, kNoMemory);
  } catch (const std::exception& error) {
    return OrInterrupted(imageio::kExitFailure, error.what());
  }
}

std::string NamedFor(const std::string& input, const std::string& output,
                     const std::string& message) {
  // "-" is standard input, as the readers' lines call it.
  const std::string shown = input == "-" ? "standard input" : input;
  // The colon is part of the match, so input "a.jp" does not claim the message "a.jpg: damaged".
  const auto names = [&](const std::string& file) { return message.rfind(file + ":", 0) == 0; };
  // For input "-", "bad header" becomes "standard input: bad header".
  return names(shown) || names(output) ? message : shown + ": " + message;
}

Failure CurrentFailureOf(const std::string& input, const std::string& output) {
  Failure failure = CurrentFailure();
  if (!InterruptWatch::Requested()) failure.message = NamedFor(input, output, failure.message);
  return failure;
}

}  // namespace velbrook::cli
