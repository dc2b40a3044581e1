// Ctrl-C during a resize. While an InterruptWatch lives, SIGINT only sets a
// flag; the host's abortProc reports it to the module, which stops at its
// next row or band, and the command then exits with 130 (128 + SIGINT, as
// shells report a command ended by it) without writing output. One Ctrl-C
// is enough; the usual behaviour comes back when the watch ends.
#pragma once

constexpr int kInterruptedExitCode = 130;

class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // True once SIGINT arrived while this watch was installed.
  static bool Requested();
};
