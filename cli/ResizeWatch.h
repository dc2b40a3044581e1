// The user's side of one run while it works: the progress line on stderr
// (when it is a terminal and not --quiet), naming each step as it starts
// (decode, capture, render, encode, write) and moved by the module's
// progressProc calls or the engine's bands; and Ctrl-C, answered through
// the host's abortProc or seen by the engine's workers.
#pragma once

#include <string>

#include "Host.h"
#include "Interrupt.h"
#include "ProgressBar.h"

namespace velbrook::cli {

class ResizeWatch {
 public:
  explicit ResizeWatch(bool quiet);

  // Options for a session's host: its abortProc asks Interrupted(), its
  // progressProc moves the line.
  velbrook::host::HostOptions HostOptions();

  // Names the step about to run.
  void StartPhase(const std::string& phase) { bar_.StartPhase(phase); }
  void Progress(int32_t done, int32_t total) { bar_.Update(done, total); }

  // True once Ctrl-C (or SIGTERM, SIGHUP) came; the work stops at its next
  // row or band, and the command must write nothing. The program's
  // InterruptWatch catches the signals.
  bool Interrupted() const { return InterruptWatch::Requested(); }

  // Clears the progress line before the command reports anything.
  void Finish() { bar_.Clear(); }

 private:
  ProgressBar bar_;
};

}  // namespace velbrook::cli
