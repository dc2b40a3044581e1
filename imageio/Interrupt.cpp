// The signal flag behind InterruptWatch. A handler may only do what is
// async-signal-safe: it stores to a lock-free atomic, which the worker
// threads read too.
#include "Interrupt.h"

#include <atomic>
#include <cstring>

namespace {

static_assert(ATOMIC_INT_LOCK_FREE == 2, "the signal flag must be lock-free");

constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> gSignal{0};
struct sigaction gPrevious[sizeof kWatched / sizeof kWatched[0]];

// The first signal is the one reported; later ones (a batch passes a
// signal on to files that had it from the terminal already) change nothing.
extern "C" void OnSignal(int signal) {
  int none = 0;
  gSignal.compare_exchange_strong(none, signal);
}

sigset_t WatchedSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kWatched) sigaddset(&set, signal);
  return set;
}

}  // namespace

InterruptWatch::InterruptWatch() {
  gSignal = 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  action.sa_mask = WatchedSet();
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
  gSignal = 0;
}

bool InterruptWatch::Requested() { return gSignal != 0; }

int InterruptWatch::Signal() { return gSignal; }

void InterruptWatch::ThrowIfRequested(const std::string& whatHappened) {
  const int signal = gSignal;
  if (signal == 0) return;
  throw Interrupted(signal, "interrupted by " + SignalName(signal) + "; " + whatHappened);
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
  const sigset_t set = WatchedSet();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
