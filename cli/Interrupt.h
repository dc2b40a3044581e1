// Ctrl-C, SIGTERM and SIGHUP during a run. While an InterruptWatch lives,
// each of them only sets the run's cancellation token (Token), which the
// readers and writers poll through their byte sources and sinks; the
// module (through abortProc at its next row or band), the resampler and
// the command line poll it too. The run throws Interrupted at its next
// check, discards an unfinished output and exits with 128 + the signal's
// number (130 for SIGINT, as shells report a command ended by it).
//
// A library call that cannot be stopped inside runs, while a watch lives,
// on a thread of its own named "library call" (the token's runner), and the thread that called
// it waits, looking at the token; a signal meanwhile ends the process at
// once with 128 + n: the outputs' temporary names removed (an unnamed one
// goes with the process), the line told (SetTeller), and a batch's
// children following their parent (PR_SET_PDEATHSIG).
//
// The handlers are installed without SA_RESTART, so that a write into a
// full pipe or the opening of a FIFO nobody reads returns EINTR instead of
// blocking past the signal; every failure after a signal counts as the
// interruption.
#pragma once

#include <string>

#include "Cancellation.h"

namespace velbrook::cli {

class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // The token the handlers set; give it to every source and sink of the run.
  static const imageio::Cancellation& Token();
  // True once one of the signals arrived while this watch is installed.
  static bool Requested() { return Token().Requested(); }
  // The first signal that arrived, or 0.
  static int Signal() { return Token().Signal(); }
  // Throws Interrupted, saying `whatHappened` (default: "nothing written"),
  // when a signal arrived.
  static void ThrowIfRequested(const std::string& whatHappened = "nothing written") {
    Token().ThrowIfRequested(whatHappened);
  }

  // How the interruption is told when it ends the process at once: the
  // command prints its line, a batch's child hands it to its parent.
  using Teller = void (*)(const std::string& message);
  static void SetTeller(Teller tell);
};

}  // namespace velbrook::cli
