// `velbrook resize` with PNG and JPEG files, through the real module: the
// pixels written equal the engine's result on the decoded input (for JPEG
// output: the file is the encoding of exactly those pixels), and the ICC
// profile and Exif block travel to the output.
#include <gtest/gtest.h>
#include <png.h>

#include "CommandRunner.h"
#include "ModuleReference.h"
#include "FormatFixtures.h"
#include "ImageFile.h"
#include "JpegFormat.h"
#include "PngFormat.h"

using namespace velbrook::imageio;

namespace {

class ResizeFormats : public CommandTest {
 protected:
  Outcome Half(const std::string& in, const std::string& out,
               std::vector<std::string> options = {}) const {
    std::vector<std::string> words = {"resize", Path(in), Path(out), "--scale",
                                      "50", "--sharpness", "normal"};
    words.insert(words.end(), options.begin(), options.end());
    return Run(words);
  }
};

TEST_F(ResizeFormats, EveryOutputFormatHoldsTheModuleResult) {
  const Image source = PatternImage(64, 42);
  WriteBytes(Path("in.png"), EncodePng(source, "in.png"));
  const Image expected = HalfSize(source);

  for (const char* name : {"out.png", "out.ppm", "out.pam"}) {
    SCOPED_TRACE(name);
    const Outcome outcome = Half("in.png", name);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");  // no progress line off a terminal
    const Image written = ReadImageFile(Path(name));
    EXPECT_EQ(written.width, 32);
    EXPECT_EQ(written.height, 21);
    EXPECT_EQ(written.pixels, expected.pixels);
  }
  const std::pair<std::vector<std::string>, int> jpegs[] = {
      {{}, kDefaultJpegQuality},
      {{"--quality", "30"}, 30},
  };
  for (const auto& [options, quality] : jpegs) {
    SCOPED_TRACE(quality);
    ASSERT_EQ(Half("in.png", "out.jpg", options).exitCode, 0);
    EXPECT_EQ(ReadBytes(Path("out.jpg")), EncodeJpeg(expected, quality, "x"));
  }
  ASSERT_EQ(Half("in.png", "out.bin", {"--format", "png"}).exitCode, 0);
  EXPECT_EQ(ReadImageFile(Path("out.bin")).pixels, expected.pixels);
  // PNG's compression and filter reach the encoder: the file is what the
  // encoder gives with them, and holds the same pixels.
  const std::pair<std::vector<std::string>, PngChoices> pngs[] = {
      {{"--compression", "0"}, {0, std::nullopt, std::nullopt}},
      {{"--filter", "paeth", "--compression", "9"}, {9, PngFilter::kPaeth, std::nullopt}},
  };
  for (const auto& [options, choices] : pngs) {
    ASSERT_EQ(Half("in.png", "out.png", options).exitCode, 0);
    VectorSink bytes;
    const std::unique_ptr<RowSink> sink =
        OpenPngSink(expected, false, bytes, "x", choices);
    WriteWholeImage(expected, *sink);
    sink->Finish();
    EXPECT_EQ(ReadBytes(Path("out.png")), bytes.bytes);
    EXPECT_EQ(ReadImageFile(Path("out.png")).pixels, expected.pixels);
  }
}

TEST_F(ResizeFormats, JpegInputIsResizedAsDecodedAndKeepsItsMetadata) {
  Image source = PatternImage(50, 40);
  source.iccProfile = MakeIccProfile(90000);  // two APP2 chunks
  source.exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  const std::vector<uint8_t> jpeg = EncodeJpeg(source, 90, "in.jpg");
  WriteBytes(Path("in.jpg"), jpeg);
  const Image expected = HalfSize(DecodeJpeg(jpeg, "in.jpg"));

  ASSERT_EQ(Half("in.jpg", "out.png").exitCode, 0);
  const Image png = ReadImageFile(Path("out.png"));
  EXPECT_EQ(png.pixels, expected.pixels);
  EXPECT_EQ(png.iccProfile, source.iccProfile);

  ASSERT_EQ(Half("in.jpg", "out.jpg").exitCode, 0);
  EXPECT_EQ(ReadBytes(Path("out.jpg")),
            EncodeJpeg(expected, kDefaultJpegQuality, "x"));
  const Image written = ReadImageFile(Path("out.jpg"));
  EXPECT_EQ(written.exif, source.exif);
  EXPECT_EQ(written.iccProfile, source.iccProfile);
}

TEST_F(ResizeFormats, OutputOverTheInputWorks) {
  const Image source = PatternImage(40, 40);
  WriteBytes(Path("photo.png"), EncodePng(source, "photo.png"));
  ASSERT_EQ(Half("photo.png", "photo.png").exitCode, 0);
  EXPECT_EQ(ReadImageFile(Path("photo.png")).pixels, HalfSize(source).pixels);
  EXPECT_EQ(Others({"photo.png"}), std::vector<std::string>{});
}

}  // namespace
