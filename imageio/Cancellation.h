// A request to stop, which the readers and writers poll through their byte
// source and sink: at each read that a signal cut short, each chunk an
// encoder writes, each write of the output file and before its commit.
// Whoever decides that the work should stop sets it (the command line's
// signal handler, so setting is async-signal-safe: one lock-free atomic);
// the run then throws Interrupted, discards an unfinished output and ends.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <string>

#include "ImageErrors.h"

namespace velbrook::imageio {

class Cancellation {
 public:
  Cancellation() = default;
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  // The first request is the one reported (later signals change nothing).
  void Request(int signal) noexcept {
    int none = 0;
    signal_.compare_exchange_strong(none, signal);
  }
  void Reset() noexcept { signal_ = 0; }

  bool Requested() const noexcept { return signal_ != 0; }
  // The signal that asked, or 0.
  int Signal() const noexcept { return signal_; }
  // Throws Interrupted, saying `whatHappened`, once requested.
  void ThrowIfRequested(const std::string& whatHappened = "nothing written") const;

  // The token of sources and sinks that nothing cancels.
  static const Cancellation& Never();

  // Runs `call`, a library call that looks at no token inside and cannot
  // be stopped (libheif's decode and encode, libjxl's encoder, libwebp's
  // assembly of an animation, libimagequant's palette). The token's owner
  // may give a runner that heeds a request meanwhile (the command line's
  // ends the process); without one the call runs here, and a request is
  // seen once it returns. What `call` throws reaches the caller.
  using Runner = void (*)(const std::function<void()>& call, const Cancellation& token);
  void RunUnstoppable(const std::function<void()>& call) const;
  void SetRunner(Runner runner) noexcept { runner_ = runner; }

 private:
  static_assert(ATOMIC_INT_LOCK_FREE == 2, "a signal handler sets the token");
  std::atomic<int> signal_{0};
  Runner runner_ = nullptr;
};

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
std::string SignalName(int signal);

// Blocks SIGINT, SIGTERM and SIGHUP on the calling thread while it lives:
// the commit of an output checks its token and renames with no signal
// arriving in between.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace velbrook::imageio
