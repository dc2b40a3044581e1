// `velbrook resample` as users run it: results equal to the engine's, and
// every kind of bad input refused with exit code 2, one line on stderr and
// no output file (an existing one left as it was).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "velbrook/CResize.h"

using velbrook::CResize;
using velbrook::ResizeKernel;

namespace {

namespace fs = std::filesystem;

// Runs the built program through the shell and compares what it leaves behind with results worked
// out in the test. The fixture gives each test its own folder; Run starts the program there and
// returns its exit code and both output streams as an Outcome, and Others shows which files
// remain. Expected pixels come from EngineResult, which drives CResize directly on the same
// samples; for images with alpha, Premultiplied goes before it and Divided after. The refusal
// tests check the exit code, stderr and the folder's contents instead of pixels.
struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

// Inside single quotes the shell takes each character literally except the quote itself. That one
// is written by closing the quotes, adding an escaped quote and opening them again, so it's
// becomes 'it'\''s' and still arrives as one word.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ResampleCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate processes
    // out of each other's folders.
    folder = fs::temp_directory_path() /
             ("velbrook-cli-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids get reused, so a folder left by an interrupted run could have the same name;
    // stale files in it would upset the Others checks.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Each word is quoted on its own, so spaces or shell characters in a path cannot split it or be
  // interpreted. Only the redirections are left for the shell to act on.
  Outcome Run(const std::vector<std::string>& words) {
    std::string command = Quoted(VELBROOK_PROGRAM);
    for (const std::string& word : words) command += " " + Quoted(word);
    const fs::path out = folder / "stdout.txt";
    const fs::path err = folder / "stderr.txt";
    command += " >" + Quoted(out.string()) + " 2>" + Quoted(err.string());
    const int status = std::system(command.c_str());
    // The status from std::system is packed and needs the wait macros to unpack it. Anything but a
    // normal exit becomes -1, which equals none of the exit codes the tests expect.
    Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
    // The captured streams lie in the test's folder. They go once their text has been read, or
    // Others would list them as files the program left.
    fs::remove(out);
    fs::remove(err);
    return outcome;
  }

  std::string Path(const std::string& name) const { return (folder / name).string(); }

  // The folder's entries other than `keep`.
  std::vector<std::string> Others(const std::vector<std::string>& keep) const {
    // Names come in no particular order and subfolders are not entered. The tests compare the list
    // with an empty one, so order does not matter to them.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (std::find(keep.begin(), keep.end(), name) == keep.end()) names.push_back(name);
    }
    return names;
  }

  fs::path folder;
};

// The standard fixes the sequence mt19937 gives for a seed, and taking the low byte avoids the
// distributions, whose results differ between libraries. The same seed therefore gives the same
// image everywhere.
std::vector<uint8_t> RandomSamples(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> samples(count);
  for (uint8_t& sample : samples) sample = static_cast<uint8_t>(random() & 0xFF);
  return samples;
}

// The comment line in the header makes the program's reader skip one on the way to the size. The
// pixels are appended by range, so zero bytes among them are kept; the caller must pass width *
// height * 3 of them.
std::string Ppm(int width, int height, const std::vector<uint8_t>& pixels) {
  return "P6\n# made by the test\n" + std::to_string(width) + " " + std::to_string(height) +
         "\n255\n" + std::string(pixels.begin(), pixels.end());
}

// Depth is fixed at 4, so pixels must hold width * height * 4 bytes, alpha last in each group.
std::string Pam(int width, int height, const std::vector<uint8_t>& pixels) {
  return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
         "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
         std::string(pixels.begin(), pixels.end());
}

std::vector<uint8_t> EngineResult(const std::vector<uint8_t>& pixels, int32_t width, int32_t height,
                                  int32_t channels, int32_t dstWidth, int32_t dstHeight,
                                  int32_t radius, ResizeKernel kernel, double beta) {
  // The constructor takes radius before channels, unlike this helper's own parameters. Both are
  // integers, so swapping them would still compile.
  CResize resizer(width, height, pixels.data(), dstWidth, dstHeight, radius, channels,
                  static_cast<int32_t>(kernel), beta);
  // Callers put this buffer straight after a file header, so the comparison counts on rows that
  // follow each other without padding.
  std::vector<uint8_t> out(static_cast<size_t>(resizer.DstRowBytes() * dstHeight));
  for (int32_t row = 0; row < dstHeight; ++row) {
    // Rows are asked for one at a time, each written at its own offset of DstRowBytes.
    resizer.ComputeRow(out.data() + row * resizer.DstRowBytes(), row, 1);
  }
  return out;
}

// Alpha the textbook way: colour times alpha over 255, rounded; the four
// channels through the engine together; colour times 255 over alpha,
// rounded and bounded, where alpha is not 0.
std::vector<uint8_t> Premultiplied(std::vector<uint8_t> rgba) {
  for (size_t i = 0; i < rgba.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) {
      // Adding 127 before dividing rounds to the nearest value: 201 at alpha 128 gives 25728, then
      // 25855 / 255 = 101. Alpha itself stays as it is, since the inner loop stops at the third
      // channel.
      rgba[i + c] = static_cast<uint8_t>((rgba[i + c] * rgba[i + 3] + 127) / 255);
    }
  }
  return rgba;
}

std::vector<uint8_t> Divided(std::vector<uint8_t> rgba) {
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const unsigned alpha = rgba[i + 3];
    for (size_t c = 0; c < 3; ++c) {
      // Undoes the step above: 101 at alpha 128 gives (25755 + 64) / 128 = 201. Resizing can leave
      // a colour above its alpha; 130 at alpha 128 would give 259, which the cast would wrap to 3
      // without the bound. Alpha 0 gives 0 and avoids a division by zero.
      rgba[i + c] = alpha == 0 ? 0
                               : static_cast<uint8_t>(std::min(
                                     255u, (rgba[i + c] * 255u + alpha / 2) / alpha));
    }
  }
  return rgba;
}

// One run covers both directions, as the width shrinks from 61 to 29 and the height grows from 45
// to 97. No kernel, radius or beta is given, so the arguments 4, Kaiser and 10.0 below pin the
// program's defaults; changing a default means changing them here.
TEST_F(ResampleCommand, PpmResultEqualsTheEngineWithDefaults) {
  const std::vector<uint8_t> pixels = RandomSamples(61 * 45 * 3, 1);
  WriteText(Path("in.ppm"), Ppm(61, 45, pixels));
  const Outcome outcome = Run({"resample", Path("in.ppm"), Path("out.ppm"), "--width", "29", "--height", "97"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  const std::vector<uint8_t> expected =
      EngineResult(pixels, 61, 45, 3, 29, 97, 4, ResizeKernel::Kaiser, 10.0);
  EXPECT_EQ(ReadText(Path("out.ppm")), "P6\n29 97\n255\n" + std::string(expected.begin(), expected.end()));
  EXPECT_EQ(Others({"in.ppm", "out.ppm"}), std::vector<std::string>{});
}

TEST_F(ResampleCommand, PamWithEveryOptionEqualsTheEngine) {
  const std::vector<uint8_t> pixels = RandomSamples(33 * 50 * 4, 2);
  WriteText(Path("in.pam"), Pam(33, 50, pixels));
  struct KernelCase {
    std::vector<std::string> options;
    ResizeKernel kernel;
    double beta;  // what the engine gets; the kaiser kernel alone uses it
  };
  const KernelCase cases[] = {
      {{"--kernel", "kaiser", "--beta", "5"}, ResizeKernel::Kaiser, 5.0},
      {{"--kernel", "blackman-harris"}, ResizeKernel::BlackmanHarris, 10.0},
  };
  for (const KernelCase& c : cases) {
    // The width is joined to its option with an equals sign and the height follows as a separate
    // word, so both spellings are tried. The second case writes over the first one's out.pam.
    std::vector<std::string> words = {"resample", Path("in.pam"), Path("out.pam"), "--width=70",
                                      "--height", "21", "--radius", "3"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    const Outcome outcome = Run(words);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::vector<uint8_t> expected =
        Divided(EngineResult(Premultiplied(pixels), 33, 50, 4, 70, 21, 3, c.kernel, c.beta));
    EXPECT_EQ(ReadText(Path("out.pam")),
              "P7\nWIDTH 70\nHEIGHT 21\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
                  std::string(expected.begin(), expected.end()));
  }
}

TEST_F(ResampleCommand, HelpDescribesEveryOption) {
  const Outcome top = Run({"--help"});
  EXPECT_EQ(top.exitCode, 0);
  EXPECT_NE(top.out.find("resample"), std::string::npos);
  const Outcome help = Run({"resample", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--width", "--height", "--scale", "--size", "--kernel", "--radius",
                             "--beta", "lanczos", "blackman-harris", ".pam", ".ppm", "--output",
                             "--jobs", "--from-file"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // Each help opens with the common jobs.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--help"}, {"resize", "--help"}, {"resample", "-h"}}) {
    const Outcome shown = Run(words);
    EXPECT_EQ(shown.exitCode, 0);
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(shown.out.rfind("examples:\n  velbrook ", 0), 0u) << shown.out;
  }
}

TEST_F(ResampleCommand, RefusesBadInputWithOneLineAndNoOutput) {
  // 4 x 3 pixels of 3 samples make the 36 bytes; the truncated case below drops just the last one.
  const std::string good = Ppm(4, 3, RandomSamples(36, 3));
  // Cases that leave out the output name write to out.ppm. The input is stored as in.ppm whatever
  // it holds, PAM contents included.
  struct Case {
    const char* what;
    std::string input;  // contents of in.ppm; empty: no such file
    std::vector<std::string> options;
    const char* output = "out.ppm";
  };
  // Several inputs miss by the smallest step. One 16-bit pixel needs 3 * 2 = 6 bytes and gets 5;
  // maxval 65536 is one above the largest the format allows; and the characters 1, 2 and 3 are
  // bytes 49 to 51, all above a maxval of 15.
  const std::vector<Case> cases = {
      {"missing input", "", {"--width", "2", "--height", "2"}},
      {"not an image", "hello\n", {"--width", "2", "--height", "2"}},
      {"plain-text PPM", "P3\n1 1\n255\n1 2 3\n", {"--width", "2", "--height", "2"}},
      {"malformed header", "P6\n4 x3\n255\n", {"--width", "2", "--height", "2"}},
      {"truncated header", "P6\n4 ", {"--width", "2", "--height", "2"}},
      {"header only", "P6\n4 3\n255", {"--width", "2", "--height", "2"}},
      {"truncated pixels", good.substr(0, good.size() - 1), {"--width", "2", "--height", "2"}},
      {"maxval 65536", "P6\n1 1\n65536\n123456", {"--width", "2", "--height", "2"}},
      {"16-bit pixels truncated", "P6\n1 1\n65535\n12345", {"--width", "2", "--height", "2"}},
      {"sample above maxval 15", "P6\n1 1\n15\n123", {"--width", "2", "--height", "2"}},
      {"huge declared size", "P6\n999999999 999999999\n255\n", {"--width", "2", "--height", "2"}},
      {"input wider than the engine's rows", "P6\n536870912 1\n255\n", {"--width", "2", "--height", "2"}},
      {"input width 0", "P6\n0 3\n255\n", {"--width", "2", "--height", "2"}},
      {"PAM without ENDHDR", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\n", {"--width", "2", "--height", "2"}},
      {"PAM of depth 1 called RGB", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nx",
       {"--width", "2", "--height", "2"}},
      {"PAM unknown line", "P7\nWIDTH 1\nCOLOUR 1\nENDHDR\n", {"--width", "2", "--height", "2"}},
      {"width 0", good, {"--width", "0", "--height", "2"}},
      {"height above the engine's largest side", good, {"--width", "2", "--height", "536870912"}},
      {"negative height", good, {"--width", "2", "--height", "-3"}},
      {"radius 0", good, {"--width", "2", "--height", "2", "--radius", "0"}},
      {"unknown kernel", good, {"--width", "2", "--height", "2", "--kernel", "gaussian"}},
      {"non-numeric width", good, {"--width", "abc", "--height", "2"}},
      {"trailing text", good, {"--width", "12x", "--height", "2"}},
      {"huge number", good, {"--width", "99999999999999999999", "--height", "2"}},
      {"non-numeric beta", good, {"--width", "2", "--height", "2", "--beta", "nan"}},
      {"no size", good, {}},
      {"beta without kaiser", good, {"--width", "2", "--kernel", "lanczos", "--beta", "5"}},
      {"option without value", good, {"--width", "2", "--height"}},
      {"unknown option", good, {"--width", "2", "--height", "2", "--sharpen", "1"}},
      {"4 channels into a PPM", Pam(2, 2, RandomSamples(16, 4)), {"--width", "2", "--height", "2"}},
      {"unknown output extension", good, {"--width", "2", "--height", "2"}, "out.svg"},
      {"unknown format", good, {"--width", "2", "--height", "2", "--format", "svg"}},
      {"quality 0", good, {"--width", "2", "--height", "2", "--quality", "0"}},
      {"4 channels into a JPEG", Pam(2, 2, RandomSamples(16, 4)), {"--width", "2", "--height", "2"}, "out.jpg"},
      {"lossless into a PPM", good, {"--width", "2", "--height", "2", "--lossless"}},
      {"not a colour", good, {"--width", "2", "--height", "2", "--background", "puce"}},
      {"output folder missing", good, {"--width", "2", "--height", "2"}, "nowhere/out.ppm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.input.empty()) WriteText(Path("in.ppm"), c.input);
    std::vector<std::string> words = {"resample", Path("in.ppm"), Path(c.output)};
    words.insert(words.end(), c.options.begin(), c.options.end());
    const Outcome outcome = Run(words);
    EXPECT_EQ(outcome.exitCode, 2);
    // This has to come before the next check: on an empty string find gives npos and size() - 1
    // wraps round to the same value, so silence would pass as one line.
    ASSERT_FALSE(outcome.err.empty());
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    // Any leftover counts here, a half-written temporary file as much as the output itself.
    EXPECT_EQ(Others({"in.ppm"}), std::vector<std::string>{}) << outcome.err;
    // The next case may need the input to be absent, so nothing is carried over; removing a file
    // that is not there is no error.
    fs::remove(Path("in.ppm"));
  }
}

TEST_F(ResampleCommand, FailedRunLeavesAnExistingOutputAsItWas) {
  // The header is valid and promises 36 bytes of pixels, but none follow, so the size alone gives
  // no reason to refuse.
  WriteText(Path("in.ppm"), "P6\n4 3\n255\n");  // truncated
  WriteText(Path("out.ppm"), "old contents");
  const Outcome outcome = Run({"resample", Path("in.ppm"), Path("out.ppm"), "--width", "2", "--height", "2"});
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_EQ(ReadText(Path("out.ppm")), "old contents");
  EXPECT_EQ(Others({"in.ppm", "out.ppm"}), std::vector<std::string>{});
}

TEST_F(ResampleCommand, UnknownCommandIsBadInput) {
  // The misspelled word is the test's input; corrected, it would name a real command and test
  // something else.
  const Outcome outcome = Run({"resmaple"});
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1);
}

}  // namespace
