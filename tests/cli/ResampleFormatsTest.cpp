// `velbrook resample` with PNG and JPEG files: the pixels written equal the
// engine's result on the decoded input (for JPEG output: the file equals the
// encoding of exactly those pixels), and the ICC profile and Exif block
// travel to the output.
#include <gtest/gtest.h>

#include "CommandRunner.h"
#include "FormatFixtures.h"
#include "ImageFile.h"
#include "JpegFormat.h"
#include "PngFormat.h"
#include "velbrook/CResize.h"

using namespace velbrook::imageio;

using velbrook::CResize;
using velbrook::ResizeKernel;

namespace {

// What the command's defaults (Kaiser, radius 4, beta 10) make of `source`.
Image EngineResult(const Image& source, int32_t width, int32_t height) {
  // The channel count is fixed at 3, so `source` must be an RGB image.
  CResize resizer(source.width, source.height, source.pixels.data(), width,
                  height, 4, 3, static_cast<int32_t>(ResizeKernel::Kaiser), 10.0);
  // Starting from a copy keeps the channel count and metadata of the source; only the size and the
  // pixels are replaced.
  Image result = source;
  result.width = width;
  result.height = height;
  // The rows are written through raw pointers, so the buffer must have its final size before the
  // loop.
  result.pixels.assign(static_cast<size_t>(resizer.DstRowBytes()) * static_cast<size_t>(height), 0);
  for (int32_t row = 0; row < height; ++row) {
    resizer.ComputeRow(result.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(resizer.DstRowBytes()),
                       row, 1);
  }
  return result;
}

class ResampleFormats : public CommandTest {};

TEST_F(ResampleFormats, EveryOutputFormatHoldsTheEngineResult) {
  // PNG is lossless, so the command decodes exactly these pixels and the expected result can be
  // computed from `source` directly.
  Image source = PatternImage(53, 31);
  WriteBytes(Path("in.png"), EncodePng(source, "in.png"));
  const Image expected = EngineResult(source, 20, 45);

  for (const char* name : {"out.png", "out.ppm", "out.pam"}) {
    SCOPED_TRACE(name);
    const Outcome outcome = Run({"resample", Path("in.png"), Path(name),
                                 "--width", "20", "--height", "45"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // Reading the file back compares pixels and leaves each format free in how it stores them.
    EXPECT_EQ(ReadImageFile(Path(name)).pixels, expected.pixels);
  }
  // JPEG is lossy: the file must be the encoding of the engine's pixels.
  struct JpegCase {
    std::vector<std::string> options;
    const char* name;
    int quality;
  };
  // The cases cover the default quality, an extension in capitals, and a name whose extension
  // tells nothing, where --format has to decide.
  const JpegCase jpegs[] = {
      {{}, "out.jpg", kDefaultJpegQuality},
      {{"--quality", "40"}, "low.JPEG", 40},
      {{"--format", "jpeg", "--quality=75"}, "named.img", 75},
  };
  for (const JpegCase& c : jpegs) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = {"resample", Path("in.png"), Path(c.name),
                                      "--width", "20", "--height", "45"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    const Outcome outcome = Run(words);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // Whole files are compared, so the quality must have reached the encoder: any other setting
    // would give different bytes. The name passed here differs from the real one and must not
    // affect the encoding.
    EXPECT_EQ(ReadBytes(Path(c.name)), EncodeJpeg(expected, c.quality, "x"));
  }
}

TEST_F(ResampleFormats, JpegInputIsResizedAsDecoded) {
  // Encoding has already altered the pattern, so the expected pixels below come from decoding
  // these same bytes and not from PatternImage.
  const std::vector<uint8_t> jpeg = EncodeJpeg(PatternImage(40, 40), 90, "in.jpg");
  WriteBytes(Path("in.jpg"), jpeg);
  const Outcome outcome = Run({"resample", Path("in.jpg"), Path("out.ppm"),
                               "--width", "17", "--height", "60"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(ReadImageFile(Path("out.ppm")).pixels,
            EngineResult(DecodeJpeg(jpeg, "in.jpg"), 17, 60).pixels);
}

TEST_F(ResampleFormats, ProfileAndExifTravelToTheOutput) {
  Image source = PatternImage(30, 20);
  source.iccProfile = MakeIccProfile(400);
  // The block contains zero bytes and must come back whole, so it cannot be handled as a C string
  // on the way.
  source.exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
  WriteBytes(Path("in.jpg"), EncodeJpeg(source, 90, "in.jpg"));

  // The exit code is asserted because the lines below read the file this run writes.
  ASSERT_EQ(Run({"resample", Path("in.jpg"), Path("out.jpg"), "--width", "15",
                 "--height", "10"}).exitCode, 0);
  const Image jpeg = ReadImageFile(Path("out.jpg"));
  EXPECT_EQ(jpeg.iccProfile, source.iccProfile);
  EXPECT_EQ(jpeg.exif, source.exif);

  // The same input goes to a second format, where the profile has to be carried by a different
  // container.
  ASSERT_EQ(Run({"resample", Path("in.jpg"), Path("out.png"), "--width", "15",
                 "--height", "10"}).exitCode, 0);
  EXPECT_EQ(ReadImageFile(Path("out.png")).iccProfile, source.iccProfile);
}

}  // namespace
