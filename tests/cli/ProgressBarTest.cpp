// The progress line: its layout, redrawing only when the percentage moves,
// clearing itself, and silence when not enabled.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ProgressBar.h"

using namespace velbrook::cli;

namespace {

// Lets a unique_ptr own the stream, so it is closed even when an assertion returns early.
// unique_ptr skips its deleter for a null pointer, so a failed tmpfile() is not passed to fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads back all that was written through the same stream: the flush pushes out buffered text, and
// the rewind lets reading begin at the first byte.
std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  // `c` stays an int so that EOF remains distinct from a byte of 0xFF.
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    text += static_cast<char>(c);
  }
  return text;
}

TEST(ProgressBar, LineShowsPhaseBarAndPercent) {
  EXPECT_EQ(RenderProgressLine("render", 0, 45),
            "render   [..............................]   0%");
  // 20 of 40 is one half, so 15 of the 30 cells are filled.
  EXPECT_EQ(RenderProgressLine("capture", 20, 40),
            "capture  [###############...............]  50%");
  EXPECT_EQ(RenderProgressLine("render", 45, 45),
            "render   [##############################] 100%");
  // Out-of-range reports are bounded, never drawn past the bar.
  EXPECT_EQ(RenderProgressLine("render", 90, 45),
            RenderProgressLine("render", 45, 45));
  EXPECT_EQ(RenderProgressLine("render", -3, 45),
            RenderProgressLine("render", 0, 45));
  EXPECT_EQ(RenderProgressLine("render", 5, 0),
            RenderProgressLine("render", 0, 45));
}

TEST(ProgressBar, RedrawsOnlyWhenThePercentMovesAndClearsAtTheEnd) {
  std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
  ASSERT_TRUE(file);
  {
    // The inner scope destroys the bar before the file is read. No call here clears the line, so
    // the blanks expected at the end must come from the destructor.
    ProgressBar bar(file.get(), true);
    bar.StartPhase("capture");
    bar.Update(1, 1000);  // still 0 %
    bar.Update(500, 1000);
    bar.Update(501, 1000);  // still 50 %
    bar.StartPhase("render");
    bar.Update(45, 45);
  }
  // Phase names are padded, so each line here has the same width and one run of spaces covers
  // whichever was drawn last.
  const std::string blank(RenderProgressLine("render", 0, 1).size(), ' ');
  EXPECT_EQ(Contents(file.get()),
            "\r" + RenderProgressLine("capture", 0, 1) +
            "\r" + RenderProgressLine("capture", 500, 1000) +
            "\r" + RenderProgressLine("render", 0, 1) +
            "\r" + RenderProgressLine("render", 45, 45) +
            "\r" + blank + "\r");
}

TEST(ProgressBar, DisabledWritesNothing) {
  std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
  ASSERT_TRUE(file);
  {
    ProgressBar bar(file.get(), false);
    bar.StartPhase("capture");
    bar.Update(5, 10);
    // Neither this call nor the destructor after it may write the blanks or a carriage return.
    bar.Clear();
  }
  EXPECT_EQ(Contents(file.get()), "");
}

}  // namespace
