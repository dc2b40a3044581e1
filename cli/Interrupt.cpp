// The signal handlers behind InterruptWatch. A handler may only do what is
// async-signal-safe: it sets the token, one lock-free atomic, which the
// worker threads read too.
#include "Interrupt.h"

#include <cstring>

namespace velbrook::cli {

namespace {

constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};

imageio::Cancellation gToken;
struct sigaction gPrevious[sizeof kWatched / sizeof kWatched[0]];

// The first signal is the one reported; later ones (a batch passes a
// signal on to files that had it from the terminal already) change nothing.
extern "C" void OnSignal(int signal) { gToken.Request(signal); }

}  // namespace

InterruptWatch::InterruptWatch() {
  gToken.Reset();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kWatched) sigaddset(&action.sa_mask, signal);
  action.sa_flags = 0;  // no SA_RESTART: see the header
  for (size_t i = 0; i < sizeof kWatched / sizeof kWatched[0]; ++i) {
    sigaction(kWatched[i], nullptr, &gPrevious[i]);
    // A signal the program was started with ignored (nohup, a script's
    // background job) stays ignored.
    if (gPrevious[i].sa_handler == SIG_IGN) continue;
    sigaction(kWatched[i], &action, nullptr);
  }
}

InterruptWatch::~InterruptWatch() {
  for (size_t i = 0; i < sizeof kWatched / sizeof kWatched[0]; ++i) {
    sigaction(kWatched[i], &gPrevious[i], nullptr);
  }
  gToken.Reset();
}

const imageio::Cancellation& InterruptWatch::Token() { return gToken; }

}  // namespace velbrook::cli
