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

Failure OrInterrupted(int code, const std::string& message) {
  if (!InterruptWatch::Requested()) return {code, message};
  const int signal = InterruptWatch::Signal();
  return {InterruptedExitCode(signal), "interrupted by " + SignalName(signal)};
}

}  // namespace

Failure CurrentFailure() {
  try {
    throw;
  } catch (const Interrupted& interrupted) {
    return {InterruptedExitCode(interrupted.signal), interrupted.what()};
  } catch (const options::UsageError& error) {
    return OrInterrupted(kExitBadInput, error.what());
  } catch (const ImageError& error) {
    return OrInterrupted(ExitCodeOf(error.problem), error.what());
  } catch (const std::invalid_argument& error) {
    return OrInterrupted(kExitBadInput, error.what());
  } catch (const std::bad_alloc&) {
    return OrInterrupted(kExitFailure, "not enough memory for this image");
  } catch (const std::exception& error) {
    return OrInterrupted(kExitFailure, error.what());
  }
}

}  // namespace velbrook::cli
