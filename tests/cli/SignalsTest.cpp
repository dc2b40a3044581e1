// SIGINT, SIGTERM and SIGHUP in each phase of both commands: the program
// ends with 128 + the signal and one line saying so, an existing output is
// as it was, and nothing is left beside it. Each phase is held still while
// the signal is sent: the input is a FIFO that gives only part of the
// image, the program is stopped (SIGSTOP) where its progress line names
// the resampling or the encoding, or the output is a FIFO whose pipe is
// full. The module's own
// steps are in ResizeTerminalTest.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "CommandRunner.h"
#include "FormatFixtures.h"
#include "GifFixtures.h"
#include "ImageFile.h"

using namespace velbrook::imageio;

namespace {

namespace fs = std::filesystem;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

class Signals : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    WriteBytes(Path("out.png"), old_);
  }

  // velbrook `command` from `in` to `out` at twice the input's size, which
  // resample takes as `width` and `height`, resize as a scale.
  std::vector<std::string> Words(const std::string& command, const std::string& in,
                                 const std::string& out, int32_t width = 120,
                                 int32_t height = 80) const {
    if (command == "resize") return {"resize", Path(in), Path(out), "--scale", "200"};
    return {"resample", Path(in), Path(out), "--width", std::to_string(width), "--height",
            std::to_string(height)};
  }

  // On a terminal the progress line comes first; the last line is the
  // program's word on the signal.
  void ExpectInterrupted(const Outcome& outcome, int signal,
                         const std::vector<std::string>& keep,
                         const std::string& output = "out.png") const {
    EXPECT_EQ(outcome.exitCode, 128 + signal) << outcome.err;
    const size_t at = outcome.err.rfind("velbrook ");
    ASSERT_NE(at, std::string::npos) << outcome.err;
    const std::string line = outcome.err.substr(at);
    EXPECT_NE(line.find(std::string("interrupted by SIG") + sigabbrev_np(signal)),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << outcome.err;
    if (outcome.err.find('\r') == std::string::npos) {
      EXPECT_EQ(at, 0u) << outcome.err;
    }
    EXPECT_EQ(ReadBytes(Path(output)), old_);
    std::vector<std::string> expected = keep;
    expected.push_back(output);
    std::vector<std::string> left = Others({});
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
  }

  const Bytes old_ = {'o', 'l', 'd'};
};

TEST_F(Signals, WhileReadingTheInput) {
  const Bytes image = EncodeImage(GradientImage(60, 40), ImageFormat::kPpm, "x");
  for (const char* command : {"resize", "resample"}) {
    for (const int signal : kSignals) {
      SCOPED_TRACE(std::string(command) + " " + sigabbrev_np(signal));
      ASSERT_EQ(mkfifo(Path("in.ppm").c_str(), 0600), 0);
      RunningVelbrook run(Words(command, "in.ppm", "out.png"));
      // Opening for writing succeeds once the program has it open for
      // reading; it waits for the rest of the image from then on.
      int writer = -1;
      ASSERT_TRUE(run.WaitFor([&] {
        writer = open(Path("in.ppm").c_str(), O_WRONLY | O_NONBLOCK);
        return writer >= 0;
      }));
      ASSERT_EQ(write(writer, image.data(), image.size() / 2),
                static_cast<ssize_t>(image.size() / 2));
      kill(run.pid(), signal);
      close(writer);
      ExpectInterrupted(run.Finish(), signal, {"in.ppm"});
      fs::remove(Path("in.ppm"));
    }
  }
}

// An animation to an animated format, its frames half given: the frames
// read are resized and encoded, then the signal ends the run with no output.
TEST_F(Signals, WhileResizingAnAnimationFrameByFrame) {
  GifShape shape = DisposalAnimation();
  const std::vector<GifFrameShape> once = shape.frames;
  for (int i = 0; i < 5; ++i) shape.frames.insert(shape.frames.end(), once.begin(), once.end());
  const Bytes animation = MakeGif(shape);
  for (const char* output : {"out.gif", "out.webp"}) {
    const int signal = SIGINT;
    SCOPED_TRACE(output);
    ASSERT_EQ(mkfifo(Path("in.gif").c_str(), 0600), 0);
    RunningVelbrook run(Words("resize", "in.gif", output));
    int writer = -1;
    ASSERT_TRUE(run.WaitFor([&] {
      writer = open(Path("in.gif").c_str(), O_WRONLY | O_NONBLOCK);
      return writer >= 0;
    }));
    ASSERT_EQ(write(writer, animation.data(), animation.size() / 2),
              static_cast<ssize_t>(animation.size() / 2));
    kill(run.pid(), signal);
    close(writer);
    ExpectInterrupted(run.Finish(), signal, {"in.gif"});
    fs::remove(Path("in.gif"));
  }
}

// On a terminal the progress line names each step as it begins; the
// program is stopped there, then signalled. Resample encodes each band as
// it is rendered, so half way through the render half the image is in the
// unnamed output already. What the terminal shows may lag behind the
// program on a busy machine: a run whose output shows the encoding's end
// begun before the stop came is not the case under test, and is run again.
TEST_F(Signals, ResampleWhileResamplingAndWhileEncoding) {
  // Large enough that each step lasts a while: 1200 x 800 to 3600 x 2400.
  WriteBytes(Path("in.ppm"), EncodeImage(GradientImage(1200, 800), ImageFormat::kPpm, "x"));
  const std::vector<std::string> words = Words("resample", "in.ppm", "out.png", 3600, 2400);
  for (const int signal : kSignals) {
    for (const char* percent : {" 0%", " 50%"}) {
      SCOPED_TRACE(std::string(sigabbrev_np(signal)) + " render" + percent);
      Outcome outcome;
      for (int attempt = 0; attempt < 10; ++attempt) {
        WriteBytes(Path("out.png"), old_);
        outcome = RunVelbrookOnTerminalActing(words, [&](const std::string& shown, pid_t pid) {
          const size_t render = shown.rfind("render");
          if (render == std::string::npos || shown.find(percent, render) == std::string::npos) {
            return false;
          }
          const Paused paused(pid);
          kill(pid, signal);
          return true;
        });
        if (outcome.err.find("encode") == std::string::npos) break;
      }
      EXPECT_EQ(outcome.err.find("encode"), std::string::npos) << "the stop never came in time";
      ExpectInterrupted(outcome, signal, {"in.ppm"});
    }
  }
}

// True while one of the program's threads is a library call that cannot
// be stopped inside (the command line names that thread).
bool InLibraryCall(pid_t pid) {
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    // A thread may end between the listing and the read.
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "library call") return true;
  }
  return false;
}

// ThreadSanitizer's runtime (clang 14) now and then runs no handler for a
// signal the kernel delivered to the waiting thread (traced: the handler
// never ran, and the run ended its work with 0; 2 runs in 30 here, none in
// 120 without it). Under it a run whose signal was lost is made again;
// elsewhere a lost signal fails the test.
#ifdef __SANITIZE_THREAD__
constexpr int kRunsForOneSignal = 5;
#else
constexpr int kRunsForOneSignal = 1;
#endif

// The decodes and encodes that are one library call each (libheif's,
// libjxl's, libwebp's lossless encode, libimagequant's palette for GIF),
// signalled while that call runs on its own thread.
TEST_F(Signals, DuringALibraryCallThatCannotBeStopped) {
  const Image image = PatternImage(1600, 1200);
  const struct Case {
    ImageFormat input;
    const char* in;
    const char* out;
    std::vector<std::string> options;
  } cases[] = {
      {ImageFormat::kHeic, "in.heic", "out.png", {}},
      {ImageFormat::kAvif, "in.avif", "out.png", {}},
      {ImageFormat::kJxl, "in.jxl", "out.png", {}},
      {ImageFormat::kPpm, "in.ppm", "out.heic", {}},
      {ImageFormat::kPpm, "in.ppm", "out.avif", {}},
      {ImageFormat::kPpm, "in.ppm", "out.jxl", {}},
      {ImageFormat::kPpm, "in.ppm", "out.webp", {"--lossless"}},
      {ImageFormat::kPpm, "in.ppm", "out.gif", {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.in) + " to " + test.out);
    WriteBytes(Path(test.in), EncodeImage(image, test.input, test.in));
    std::vector<std::string> words = {"resize", Path(test.in), Path(test.out), "--scale", "100"};
    words.insert(words.end(), test.options.begin(), test.options.end());
    Outcome outcome;
    for (int attempt = 0; attempt < kRunsForOneSignal; ++attempt) {
      WriteBytes(Path(test.out), old_);
      RunningVelbrook run(words);
      ASSERT_TRUE(run.WaitFor([&] { return InLibraryCall(run.pid()); }));
      kill(run.pid(), SIGINT);
      outcome = run.Finish();
      if (outcome.exitCode != 0) break;
    }
    const bool png = std::string(test.out) == "out.png";
    std::vector<std::string> keep = {test.in};
    if (!png) keep.push_back("out.png");  // the old output of SetUp
    ExpectInterrupted(outcome, SIGINT, keep, test.out);
    fs::remove(Path(test.in));
    if (!png) fs::remove(Path(test.out));
  }
}

TEST_F(Signals, WhileWritingIntoAFullPipe) {
  WriteBytes(Path("in.ppm"), EncodeImage(GradientImage(200, 150), ImageFormat::kPpm, "x"));
  for (const char* command : {"resize", "resample"}) {
    for (const int signal : kSignals) {
      SCOPED_TRACE(std::string(command) + " " + sigabbrev_np(signal));
      ASSERT_EQ(mkfifo(Path("pipe.ppm").c_str(), 0600), 0);
      // Held open for reading but not read: the program's writes stop once
      // the pipe is full (a 400 x 300 PPM is more than a pipe holds).
      const int reader = open(Path("pipe.ppm").c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
      const int capacity = fcntl(reader, F_GETPIPE_SZ);
      ASSERT_LT(capacity, 400 * 300 * 3);
      RunningVelbrook run(Words(command, "in.ppm", "pipe.ppm", 400, 300));
      ASSERT_TRUE(run.WaitFor([&] {
        int queued = 0;
        return ioctl(reader, FIONREAD, &queued) == 0 && queued == capacity;
      }));
      kill(run.pid(), signal);
      // Drained, so that a write under way when the signal came can end.
      Bytes drained(1 << 20);
      while (read(reader, drained.data(), drained.size()) != 0) {
        usleep(1000);
      }
      close(reader);
      const Outcome outcome = run.Finish();
      ExpectInterrupted(outcome, signal, {"in.ppm", "pipe.ppm"});
      EXPECT_NE(outcome.err.find("pipe.ppm was written in part"), std::string::npos)
          << outcome.err;
      fs::remove(Path("pipe.ppm"));
    }
  }
}

}  // namespace
