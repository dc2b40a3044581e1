// The user's side of one `velbrook resize` run while the module works: the
// progress line on stderr (when it is a terminal and not --quiet) fed by the
// module's progressProc calls, and Ctrl-C answered through abortProc.
#pragma once

#include <string>

#include "Host.h"
#include "Interrupt.h"
#include "ProgressBar.h"

class ResizeWatch {
 public:
  explicit ResizeWatch(bool quiet);

  // Options for the session's host: its abortProc asks Interrupted(), its
  // progressProc moves the line.
  vbhost::HostOptions HostOptions();

  // Names the step about to run ("capture", "render").
  void StartPhase(const std::string& phase) { bar_.StartPhase(phase); }

  // True once Ctrl-C (or SIGTERM, SIGHUP) came; the module stops at its
  // next row or band, and the command must write nothing. The program's
  // InterruptWatch catches the signals.
  bool Interrupted() const { return InterruptWatch::Requested(); }

  // Clears the progress line before the command reports anything.
  void Finish() { bar_.Clear(); }

 private:
  ProgressBar bar_;
};
