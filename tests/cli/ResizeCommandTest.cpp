// `velbrook resize` as users run it: the real program driving the real
// module through our host. Results equal the engine's for the kernel the
// module picks; bad requests fail with one line, a non-zero exit and no
// output file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandRunner.h"
#include "PnmFormat.h"
#include "velbrook/CResize.h"

using namespace velbrook::imageio;

using velbrook::CResize;
using velbrook::ResizeKernel;

namespace {

// Fills the image with a fixed pattern, so no stored file is needed. The second term shifts the
// sequence after every 7 samples; sample 8 is 8 * 37 + 1 * 11 = 307, kept as 51. Neighbouring
// samples differ, which makes misplaced pixels show.
Image Pattern(int32_t width, int32_t height, int32_t channels) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) *
                      static_cast<size_t>(channels));
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = static_cast<uint8_t>((i * 37 + i / 7 * 11) & 0xFF);
  }
  return image;
}

// Gives the expected pixels for a Kaiser kernel of the given radius and beta. It handles three
// channels only, with rows packed at width * 3 bytes as in a PPM, so `source` must be RGB.
std::vector<uint8_t> Engine(const Image& source, int32_t width, int32_t height,
                            int32_t radius, double beta) {
  CResize resizer(source.width, source.height, source.pixels.data(), width, height,
                  radius, 3, static_cast<int32_t>(ResizeKernel::Kaiser), beta);
  std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (int32_t y = 0; y < height; ++y) {
    resizer.ComputeRow(out.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3, y,
                       1);
  }
  return out;
}

class ResizeCommand : public CommandTest {
 protected:
  // The name must have the extension that fits `kind`, since nothing here checks that they agree.
  void WriteSource(const Image& image, PnmKind kind, const std::string& name) {
    WriteBytes(Path(name), EncodePnm(image, kind, name));
  }
};

// One request with the size and the kernel it should lead to. Radius and beta are not passed to
// the program; they only feed Engine, so a wrong choice by the module shows as different pixels.
struct SizeCase {
  const char* name;
  std::vector<std::string> options;
  int32_t width, height;  // the size the output must have
  int32_t radius;         // the module's choice for the width ratio
  double beta;
};

TEST_F(ResizeCommand, ResultsEqualTheEngineForTheChosenKernel) {
  const Image source = Pattern(64, 48, 3);
  WriteSource(source, PnmKind::kPpm, "in.ppm");
  // The source is 64 x 48. Height 10 gives a width of 64 * 10 / 48 = 13.3, so 13. Scale 0.5 is a
  // percentage: 0.32 x 0.24 is raised to 1 x 1. The 40x40 box allows 0.625 for the width and 0.833
  // for the height, and the smaller wins: 40 x 30. Enlarging the width to 100 expects radius 6,
  // where the default shrinking cases expect 4.
  const SizeCase cases[] = {
      {"scale", {"--scale", "50"}, 32, 24, 4, 10.0},
      {"width keeps the ratio", {"--width", "40"}, 40, 30, 4, 10.0},
      {"height keeps the ratio", {"--height", "10"}, 13, 10, 4, 10.0},
      {"both sides", {"--width", "100", "--height", "7"}, 100, 7, 6, 10.0},
      {"smoother", {"--scale", "50", "--sharpness", "smoother"}, 32, 24, 3, 12.0},
      {"sharper", {"--scale", "50", "--sharpness", "sharper"}, 32, 24, 6, 5.0},
      {"at least one pixel", {"--scale", "0.5"}, 1, 1, 4, 10.0},
      {"fit within a box", {"--size", "40x40"}, 40, 30, 4, 10.0},
      {"exactly a box", {"-s", "40x40!"}, 40, 40, 4, 10.0},
      {"never enlarge", {"--size", "100x100>"}, 64, 48, 4, 10.0},
      {"never enlarge, as an option", {"--width", "100", "--no-enlarge"}, 64, 48, 4, 10.0},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = {"resize", Path("in.ppm"), Path("out.ppm")};
    words.insert(words.end(), c.options.begin(), c.options.end());
    // Every case writes the same out.ppm, so the assertion on the exit code also stops a stale
    // result from being compared.
    const Outcome outcome = Run(words);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const Image result = DecodePnm(ReadBytes(Path("out.ppm")), "out.ppm");
    EXPECT_EQ(result.width, c.width);
    EXPECT_EQ(result.height, c.height);
    // Comparing inside EXPECT_TRUE reports only true or false, not thousands of sample values.
    EXPECT_TRUE(result.pixels == Engine(source, c.width, c.height, c.radius, c.beta));
  }
}

TEST_F(ResizeCommand, RefusesBadRequestsWithoutWritingOutput) {
  WriteSource(Pattern(16, 12, 3), PnmKind::kPpm, "in.ppm");
  WriteSource(Pattern(16, 12, 4), PnmKind::kPam, "alpha.pam");
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int exitCode;
  };
  const std::string in = Path("in.ppm");
  const std::string out = Path("out.ppm");
  // Code 2 stands for a bad request or input, 1 for a module that does not load. Scale 300000
  // multiplies by 3000, and 16 * 3000 = 48000 is above the 32767 limit on a side. The last case
  // names an existing file that is no library, unlike the missing one before it.
  const Case cases[] = {
      {"no size", {"resize", in, out}, 2},
      {"scale with width", {"resize", in, out, "--scale", "50", "--width", "3"}, 2},
      {"zero width", {"resize", in, out, "--width", "0"}, 2},
      {"too large", {"resize", in, out, "--scale", "300000"}, 2},
      {"unknown sharpness", {"resize", in, out, "--scale", "50", "--sharpness", "soft"}, 2},
      {"alpha into a PPM", {"resize", Path("alpha.pam"), out, "--scale", "50"}, 2},
      {"not a colour", {"resize", in, out, "--scale", "50", "--background", "#12345"}, 2},
      {"no output", {"resize", in, "--scale", "50"}, 2},
      {"missing module", {"resize", in, out, "--scale", "50", "--module", Path("none.so")}, 1},
      {"not a module", {"resize", in, out, "--scale", "50", "--module", in}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Run(c.words);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    // Counting newlines rejects silence as well as a second line.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    // The two sources stay for all cases, so anything else in the folder was written by a refused
    // run.
    EXPECT_EQ(Others({"in.ppm", "alpha.pam"}), std::vector<std::string>{});
  }
}

}  // namespace
