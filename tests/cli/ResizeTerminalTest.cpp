// `velbrook resize` at a terminal: the progress line names each step as it
// runs (a batch counts its files), --quiet silences it, and Ctrl-C (or
// SIGTERM, SIGHUP) during a large resize stops the module at its next row or
// band, or the encoding after it: exit code 128 + the signal, no output
// file, an existing one left as it was.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "CommandRunner.h"
#include "FormatFixtures.h"
#include "ImageFile.h"

using namespace velbrook::imageio;

namespace {

// The highest percentage the progress line showed for `phase`, or -1.
int HighestPercent(const std::string& shown, const std::string& phase) {
  int highest = -1;
  for (size_t at = shown.find(phase); at != std::string::npos;
       at = shown.find(phase, at + 1)) {
    const size_t close = shown.find("] ", at);
    if (close == std::string::npos) break;
    highest = std::max(highest, std::atoi(shown.c_str() + close + 2));
  }
  return highest;
}

class ResizeTerminal : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // Large enough that the render at 200 % takes a while: 2400 x 1600
    // becomes 4800 x 3200.
    WriteBytes(Path("big.ppm"),
               EncodeImage(GradientImage(2400, 1600), ImageFormat::kPpm, "x"));
  }

  std::vector<std::string> Words(const std::string& out,
                                 const std::string& scale = "200") const {
    return {"resize", Path("big.ppm"), Path(out), "--scale", scale};
  }
};

TEST_F(ResizeTerminal, ProgressNamesBothStepsUnlessQuiet) {
  const std::vector<std::string> small = {"resize", Path("big.ppm"),
                                          Path("out.ppm"), "--scale", "10"};
  const Outcome shown = RunVelbrookOnTerminal(small, nullptr);
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  // Every step of the run, in order.
  size_t at = 0;
  for (const char* phase : {"decode", "capture", "render", "encode", "write"}) {
    at = shown.err.find(phase, at);
    EXPECT_NE(at, std::string::npos) << phase << " in " << shown.err;
  }

  std::vector<std::string> quiet = small;
  quiet.push_back("--quiet");
  const Outcome silent = RunVelbrookOnTerminal(quiet, nullptr);
  ASSERT_EQ(silent.exitCode, 0) << silent.err;
  EXPECT_EQ(silent.err, "");
}

TEST_F(ResizeTerminal, ABatchCountsItsFiles) {
  std::filesystem::create_directory(Path("out"));
  std::filesystem::copy(Path("big.ppm"), Path("second.ppm"));
  const Outcome batch = RunVelbrookOnTerminal(
      {"resample", Path("big.ppm"), Path("second.ppm"), "-o", Path("out"), "--scale", "5"},
      nullptr);
  ASSERT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_NE(batch.err.find("0/2 files"), std::string::npos) << batch.err;
  EXPECT_NE(batch.err.find("2/2 files"), std::string::npos) << batch.err;
  EXPECT_NE(batch.err.find("2 of 2 files written"), std::string::npos) << batch.err;
}

TEST_F(ResizeTerminal, CtrlCStopsEveryFileOfABatch) {
  std::filesystem::create_directory(Path("out"));
  std::vector<std::string> words = {"resize", "-j", "2", "-o", Path("out"), "--scale", "200"};
  for (const char* name : {"a.ppm", "b.ppm", "c.ppm", "d.ppm"}) {
    std::filesystem::copy(Path("big.ppm"), Path(name));
    words.push_back(Path(name));
  }
  const Outcome outcome = RunVelbrookOnTerminal(words, [](const std::string& shown) {
    return shown.find("0/4 files") != std::string::npos;
  });
  EXPECT_EQ(outcome.exitCode, 130) << outcome.err;
  EXPECT_NE(outcome.err.find("interrupted by SIGINT; 0 of 4 files written"), std::string::npos)
      << outcome.err;
  EXPECT_TRUE(std::filesystem::is_empty(Path("out")));
}

// Whether the progress shows that the module was still in `phase` when the
// signal came: it stopped before the end of the step, and after an
// interrupted capture no render began.
bool StoppedWithin(const std::string& shown, const std::string& phase) {
  if (phase == "encode") return true;
  if (HighestPercent(shown, phase) >= 100) return false;
  return phase != "capture" || shown.find("render") == std::string::npos;
}

TEST_F(ResizeTerminal, SignalsStopTheResizeAndWriteNothing) {
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  struct Case {
    const char* phase;
    int signal;
    bool existing;  // an old out.png to keep
  };
  const Case cases[] = {
      {"capture", SIGINT, false}, {"capture", SIGINT, true},  {"render", SIGINT, false},
      {"render", SIGINT, true},   {"capture", SIGTERM, true}, {"render", SIGHUP, true},
      {"encode", SIGTERM, true},  {"encode", SIGINT, false},
  };
  // The signal is sent once the terminal shows the step; a busy machine may
  // let the step end before it lands. Such a run must still end as an
  // interruption that writes nothing (or, when the whole resize was done
  // first, as a complete output), and is tried again, so that each case is
  // seen to stop the resize within its step at least once.
  constexpr int kAttempts = 5;
  for (const Case& c : cases) {
    const std::string phase = c.phase;
    SCOPED_TRACE(phase + " " + strsignal(c.signal) + (c.existing ? ", existing" : ", new"));
    bool within = false;
    for (int attempt = 0; attempt < kAttempts && !within; ++attempt) {
      std::filesystem::remove(Path("out.png"));
      if (c.existing) WriteBytes(Path("out.png"), old);
      const Outcome outcome =
          phase == "encode"
              ? RunVelbrookOnTerminalActing(Words("out.png"),
                                      [&](const std::string& shown, pid_t pid) {
                                        if (shown.find("encode") == std::string::npos) return false;
                                        // Held still while the encoder ends the
                                        // file: the bands are in the unfinished
                                        // output by now, which must go.
                                        const Paused paused(pid);
                                        kill(pid, c.signal);
                                        return true;
                                      })
              : RunVelbrookOnTerminalActing(Words("out.png"),
                                      SignalWhen(
                                          [&](const std::string& shown) {
                                            return shown.find(phase) != std::string::npos;
                                          },
                                          c.signal));
      if (outcome.exitCode == 0) {
        // Done before the signal came (the encoder's end is short): the
        // whole new image, nothing beside it, and another try.
        EXPECT_GT(ReadBytes(Path("out.png")).size(), old.size());
        EXPECT_EQ(Others({"big.ppm", "out.png"}), std::vector<std::string>{});
        continue;
      }
      EXPECT_EQ(outcome.exitCode, 128 + c.signal) << outcome.err;
      EXPECT_NE(outcome.err.find(std::string("interrupted by SIG")), std::string::npos)
          << outcome.err;
      if (c.existing) {
        EXPECT_EQ(ReadBytes(Path("out.png")), old);
        EXPECT_EQ(Others({"big.ppm", "out.png"}), std::vector<std::string>{});
      } else {
        EXPECT_EQ(Others({"big.ppm"}), std::vector<std::string>{});
      }
      within = StoppedWithin(outcome.err, phase);
    }
    EXPECT_TRUE(within) << "the signal never landed within the " << phase << " step in "
                        << kAttempts << " runs";
  }
}

}  // namespace
