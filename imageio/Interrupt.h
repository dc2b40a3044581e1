// Ctrl-C, SIGTERM and SIGHUP during a run. While an InterruptWatch lives,
// each of them only records which signal came; the run notices at its next
// check (the module through abortProc at its next row or band, the
// resampler at its next band, the encoders and OutputFile at their next
// write), throws Interrupted, discards an unfinished output and exits with
// 128 + the signal's number (130 for SIGINT, as shells report a command
// ended by it).
//
// The handlers are installed without SA_RESTART, so that a write into a
// full pipe or the opening of a FIFO nobody reads returns EINTR instead of
// blocking past the signal; every failure after a signal counts as the
// interruption.
#pragma once

#include <signal.h>

#include <string>

#include "ImageErrors.h"

class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // True once one of the signals arrived while this watch is installed.
  static bool Requested();
  // The first signal that arrived, or 0.
  static int Signal();
  // Throws Interrupted, saying `whatHappened` (default: "nothing written"),
  // when a signal arrived.
  static void ThrowIfRequested(const std::string& whatHappened = "nothing written");
};

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
std::string SignalName(int signal);

// Blocks the watched signals on the calling thread while it lives: the
// commit of an output checks for a signal and renames with none arriving
// in between.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};
