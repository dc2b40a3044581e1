// The cancellation token and the signals it is set by.
#include "Cancellation.h"

namespace velbrook::imageio {

void Cancellation::ThrowIfRequested(const std::string& whatHappened) const {
  // Read once, so the test and the message use the same value even if a handler sets the token in
  // between.
  const int signal = signal_;
  if (signal == 0) return;
  throw Interrupted(signal, "interrupted by " + SignalName(signal) + "; " + whatHappened);
}

void Cancellation::RunUnstoppable(const std::function<void()>& call) const {
  if (runner_ != nullptr) {
    runner_(call, *this);
  } else {
    call();
  }
}

const Cancellation& Cancellation::Never() {
  // Request is not const, so this shared token cannot be set through the reference handed out.
  static const Cancellation never;
  return never;
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

SignalsHeld::SignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

// Restoring the saved mask, not unblocking all three, keeps blocked what the caller had blocked,
// so holds can nest.
SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace velbrook::imageio
