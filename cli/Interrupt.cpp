// The signal handlers behind InterruptWatch. A handler may only do what is
// async-signal-safe: it sets the token, one lock-free atomic, which the
// worker threads read too.
#include "Interrupt.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "OutputFile.h"

namespace velbrook::cli {

namespace {

constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};

imageio::Cancellation gToken;
struct sigaction gPrevious[sizeof kWatched / sizeof kWatched[0]];

// The first signal is the one reported; later ones (a batch passes a
// signal on to files that had it from the terminal already) change nothing.
extern "C" void OnSignal(int signal) { gToken.Request(signal); }

InterruptWatch::Teller gTeller = nullptr;
// The standard error the program was given: a library call may have it
// pointed elsewhere while it runs (libjxl's, to silence the library).
int gStandardError = -1;

// How often a caller waiting on an unstoppable call looks at the token:
// well within the half second in which a signal is to be acted on.
constexpr std::chrono::milliseconds kPoll{20};

// What the call's thread is named, for whoever looks at the process.
constexpr char kCallThreadName[] = "library call";

[[noreturn]] void EndAtOnce(int signal) {
  const std::string left = imageio::AbandonUnfinishedOutputs();
  if (gStandardError >= 0) dup2(gStandardError, STDERR_FILENO);
  if (gTeller != nullptr) gTeller("interrupted by " + imageio::SignalName(signal) + "; " + left);
  _exit(imageio::InterruptedExitCode(signal));
}

// The token's runner: `call` on a thread of its own, which takes no signal
// (they reach the waiting thread, and no read or write of the call's is
// cut short), while this thread waits for it or for the token.
void RunHeedingSignals(const std::function<void()>& call, const imageio::Cancellation& token) {
  token.ThrowIfRequested();
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr failure;
  std::thread worker;
  try {
    const imageio::SignalsHeld held;  // the thread starts with them held
    worker = std::thread([&] {
      pthread_setname_np(pthread_self(), kCallThreadName);
      try {
        call();
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard<std::mutex> lock(mutex);
      done = true;
      ended.notify_one();
    });
  } catch (const std::system_error&) {
    call();  // no thread to be had: the call as it is
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (!ended.wait_for(lock, kPoll, [&] { return done; })) {
      if (token.Requested()) EndAtOnce(token.Signal());
    }
  }
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void InterruptWatch::SetTeller(Teller tell) { gTeller = tell; }

InterruptWatch::InterruptWatch() {
  gToken.Reset();
  gToken.SetRunner(RunHeedingSignals);
  gStandardError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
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
  gToken.SetRunner(nullptr);
  gToken.Reset();
  if (gStandardError >= 0) close(gStandardError);
  gStandardError = -1;
}

const imageio::Cancellation& InterruptWatch::Token() { return gToken; }

}  // namespace velbrook::cli
