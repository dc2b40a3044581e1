// The progress bar of `velbrook resize` on stderr: one line, redrawn in
// place, naming the step the module is in ("capture", "render") and how far
// it is, as the module reports through progressProc. Drawn only when stderr
// is a terminal and the user did not ask for quiet; never part of any output
// a script reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace velbrook::cli {

// The line for `phase` at `done` of `total`, without carriage return:
// "render   [##########..........]  50%". A total of 0 or less counts as
// nothing done; done is bounded to 0..total.
std::string RenderProgressLine(const std::string& phase, int32_t done,
                               int32_t total);

// True when stderr is a terminal, where a redrawn line makes sense.
bool StderrIsTerminal();

class ProgressBar {
 public:
  // Draws on `stream` only when `enabled`.
  ProgressBar(std::FILE* stream, bool enabled);
  ~ProgressBar();  // clears the line if one is drawn
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Names the step whose progress follows and draws it at 0.
  void StartPhase(const std::string& phase);
  // Redraws the line when the whole percent changed.
  void Update(int32_t done, int32_t total);
  // Removes the line, so what follows on stderr starts on a clean line.
  void Clear();
  // Removes whichever bar's line is drawn (for a process about to end).
  static void ClearDrawn();

 private:
  void Draw(int32_t done, int32_t total);

  std::FILE* stream_;
  bool enabled_;
  std::string phase_;
  int lastPercent_ = -1;
  bool drawn_ = false;
};

}  // namespace velbrook::cli
