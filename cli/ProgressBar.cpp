// Drawing the resize progress line.
#include "ProgressBar.h"

#include <algorithm>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace velbrook::cli {

namespace {

// Wide enough to show movement, narrow enough for an 80-column terminal
// together with the phase name and the percentage.
constexpr int kBarWidth = 30;
// Shorter phase names are padded to this width so the bar starts in the same column for each of
// them; a longer name pushes the bar to the right.
constexpr size_t kPhaseWidth = 8;

// Returning early for a total of 0 or less avoids the division by zero and a clamp with reversed
// bounds. The product is taken in 64 bits because done * 100 passes the 32-bit range above
// 21,474,836. Division rounds down, so 199 of 200 gives 99, and 100 appears only once done reaches
// total.
int Percent(int32_t done, int32_t total) {
  if (total <= 0) return 0;
  const int64_t bounded = std::clamp<int64_t>(done, 0, total);
  return static_cast<int>(bounded * 100 / total);
}

}  // namespace

std::string RenderProgressLine(const std::string& phase, int32_t done,
                               int32_t total) {
  const int percent = Percent(done, total);
  const int filled = percent * kBarWidth / 100;
  std::string line = phase;
  if (line.size() < kPhaseWidth) line.resize(kPhaseWidth, ' ');
  line += " [";
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(kBarWidth - filled), '.');
  line += "] ";
  const std::string number = std::to_string(percent);
  // Percent stays within 0 to 100, so the number has one to three digits and this unsigned
  // subtraction cannot wrap.
  line.append(3 - number.size(), ' ');
  line += number + "%";
  return line;
}

bool StderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

namespace {
// The bar whose line is on the terminal, for ClearDrawn.
ProgressBar* gDrawn = nullptr;
}  // namespace

void ProgressBar::ClearDrawn() {
  if (gDrawn != nullptr) gDrawn->Clear();
}

ProgressBar::ProgressBar(std::FILE* stream, bool enabled)
    : stream_(stream), enabled_(enabled) {}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::StartPhase(const std::string& phase) {
  phase_ = phase;
  // No real percent equals -1, so the Update below draws the new name even if the last phase also
  // stood at 0.
  lastPercent_ = -1;
  Update(0, 1);
}

void ProgressBar::Update(int32_t done, int32_t total) {
  if (!enabled_) return;
  const int percent = Percent(done, total);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  Draw(done, total);
}

void ProgressBar::Draw(int32_t done, int32_t total) {
  std::fprintf(stream_, "\r%s", RenderProgressLine(phase_, done, total).c_str());
  std::fflush(stream_);
  drawn_ = true;
  gDrawn = this;
}

void ProgressBar::Clear() {
  if (!drawn_) return;
  // Blank the line's width and return to its start.
  const std::string blank(RenderProgressLine(phase_, 0, 1).size(), ' ');
  std::fprintf(stream_, "\r%s\r", blank.c_str());
  std::fflush(stream_);
  drawn_ = false;
  if (gDrawn == this) gDrawn = nullptr;
}

}  // namespace velbrook::cli
