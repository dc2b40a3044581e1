// The whole command on damaged files: zero-sized, foreign, truncated and
// corrupt PNG and JPEG files each end with exit code 2, one line on stderr
// naming the file, and nothing written. In the sanitizer build the program
// itself runs instrumented, so a leak or a bad access on these error paths
// fails the run too.
#include <gtest/gtest.h>

#include "CommandRunner.h"
#include "FormatFixtures.h"
#include "JpegFormat.h"
#include "PngFormat.h"

using namespace velbrook::imageio;

namespace {

struct Damaged {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<Damaged> DamagedFiles() {
  const Image image = PatternImage(40, 30);
  const std::vector<uint8_t> png = EncodePng(image, "x");
  const std::vector<uint8_t> jpeg = EncodeJpeg(image, 90, "x");
  std::vector<uint8_t> badChecksum = png;
  badChecksum[badChecksum.size() / 2] ^= 0x01;
  std::vector<uint8_t> badHuffman = jpeg;
  for (size_t at = jpeg.size() - 200; at < jpeg.size() - 100; ++at) {
    badHuffman[at] = (at % 2 == 0) ? 0xFF : 0x00;
  }
  return {
      {"empty.png", {}},
      {"gif.png", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
      {"signature.png", {png.begin(), png.begin() + 8}},
      {"half.png", {png.begin(), png.begin() + static_cast<long>(png.size() / 2)}},
      {"no-end.png", {png.begin(), png.end() - 12}},
      {"checksum.png", badChecksum},
      // Read row by row: fails during the capture, after rows went in.
      {"middle-row.png", WithBrokenMiddleIdat(EncodePng(PatternImage(300, 200), "x"))},
      {"empty.jpg", {}},
      {"soi.jpg", {0xFF, 0xD8, 0xFF}},
      {"half.jpg", {jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)}},
      {"huffman.jpg", badHuffman},
  };
}

class MalformedInput : public CommandTest {};

TEST_F(MalformedInput, EachFileGivesOneLineAndNoOutput) {
  for (const Damaged& file : DamagedFiles()) {
    WriteBytes(Path(file.name), file.bytes);
    const std::vector<std::string> commands[] = {
        {"resample", Path(file.name), Path("out.png"), "--width", "10",
         "--height", "10"},
        {"resize", Path(file.name), Path("out.png"), "--scale", "50"},
    };
    for (const std::vector<std::string>& words : commands) {
      SCOPED_TRACE(words[0] + " " + file.name);
      const Outcome outcome = Run(words);
      EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
      ASSERT_FALSE(outcome.err.empty());
      EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
      EXPECT_NE(outcome.err.find(Path(file.name)), std::string::npos)
          << outcome.err;
      EXPECT_EQ(Others({file.name}), std::vector<std::string>{});
    }
    std::filesystem::remove(Path(file.name));
  }
}

}  // namespace
