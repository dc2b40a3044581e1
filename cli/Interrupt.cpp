// The SIGINT flag behind InterruptWatch. A signal handler may do little
// more than store to a volatile sig_atomic_t, so that is all it does.
#include "Interrupt.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
void (*gPreviousHandler)(int) = SIG_DFL;

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

}  // namespace

InterruptWatch::InterruptWatch() {
  gInterrupted = 0;
  gPreviousHandler = std::signal(SIGINT, OnInterrupt);
  // A program started with Ctrl-C ignored (a script's background job)
  // keeps ignoring it.
  if (gPreviousHandler == SIG_IGN) std::signal(SIGINT, SIG_IGN);
}

InterruptWatch::~InterruptWatch() {
  std::signal(SIGINT, gPreviousHandler == SIG_ERR ? SIG_DFL : gPreviousHandler);
}

bool InterruptWatch::Requested() { return gInterrupted != 0; }
