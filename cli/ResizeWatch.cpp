// Wiring the progress line and Ctrl-C into the host's callbacks.
#include "ResizeWatch.h"

#include <cstdio>

namespace velbrook::cli {

ResizeWatch::ResizeWatch(bool quiet)
    : bar_(stderr, !quiet && StderrIsTerminal()) {}

velbrook::host::HostOptions ResizeWatch::HostOptions() {
  velbrook::host::HostOptions options;
  options.userAbort = [] { return InterruptWatch::Requested(); };
  options.progressObserver = [this](int32_t done, int32_t total) {
    bar_.Update(done, total);
  };
  return options;
}

}  // namespace velbrook::cli
