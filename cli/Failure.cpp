// Exception kinds to exit codes.
#include "Failure.h"

#include <exception>
#include <new>
#include <stdexcept>

#include "Image.h"
#include "Interrupt.h"
#include "Numbers.h"

namespace velbrook::cli {

namespace {

// A signal already received replaces both the code and the message, so an out-of-memory error
// after one is reported as an interruption.
Failure OrInterrupted(int code, const std::string& message) {
  if (!InterruptWatch::Requested()) return {code, message};
  const int signal = InterruptWatch::Signal();
  return {imageio::InterruptedExitCode(signal), "interrupted by " + imageio::SignalName(signal)};
}

}  // namespace

Failure CurrentFailure() {
  try {
    // Rethrows the exception in flight to recover its type; with none in flight, a bare throw ends
    // the process through std::terminate.
    throw;
  } catch (const imageio::Interrupted& interrupted) {
    return {imageio::InterruptedExitCode(interrupted.signal), interrupted.what()};
  } catch (const options::UsageError& error) {
    return OrInterrupted(imageio::kExitBadInput, error.what());
  } catch (const imageio::ImageError& error) {
    return OrInterrupted(imageio::ExitCodeOf(error.problem), error.what());
  } catch (const std::invalid_argument& error) {
    return OrInterrupted(imageio::kExitBadInput, error.what());
  } catch (const std::bad_alloc&) {
    // Has to precede std::exception, its base, which would otherwise catch it and show the
    // library's own text.
    return OrInterrupted(imageio::kExitFailure, "not enough memory for this image");
  } catch (const std::exception& error) {
    // Anything not derived from std::exception passes through to the caller.
    return OrInterrupted(imageio::kExitFailure, error.what());
  }
}

}  // namespace velbrook::cli
